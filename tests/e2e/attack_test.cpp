// A run as root in the directories of the tosser's user, who plants there
// what would make the run write or read a root file: links at the names the
// run uses, hard links, names it might guess.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>

#include "busy/busy_flag.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/e2e/run_dir.h"
#include "tests/support/zip_writer.h"

namespace quillox::testing {
namespace {

constexpr int kTosser = 65534;

class AttackRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunsAsRoot()) GTEST_SKIP() << "what a run as root meets in another user's directories";
    for (const char* dir : {"boxes", "logs", "flags", "outb"}) {
      std::filesystem::create_directory(run_ / dir);
      ASSERT_TRUE(SetOwner(run_ / dir, kTosser));
    }
    std::filesystem::create_directories(box_);
    ASSERT_TRUE(SetOwner(box_, kTosser));
    // Root's own, in a directory only root may enter.
    std::filesystem::create_directory(run_ / "root");
    std::filesystem::permissions(run_ / "root", std::filesystem::perms::owner_all);
    WriteFile(secret_, secret_bytes_);
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "0000aaaa.pkt");
  }
  void Config(const std::string& general = "", const std::string& link = "ARCsize=100\n") {
    run_.Config("[general]\nLogFile=@DIR/logs/quillox.log\nDeleteLogFile=@DIR/logs/deleted.log\n"
                "DefaultFileBox=@DIR/boxes/@LTMAIL\n" +
                general + "[compress]\nPKZIP=" + run_.StandIn("--zip") +
                "\n[2:463/*.*]\nMaxAge=7\nrepackflag=@DIR/flags/repack.flg\n" + link);
  }
  ProcessResult Run(const RunOptions& options) { return run_.Run({"00000000.WE0", packet_}, options); }
  ProcessResult Run() {
    RunOptions options;
    options.fake_time = "2000-10-18 12:00:00";
    return Run(options);
  }
  // What the tosser's user does, as that user.
  void AsTosser(const std::vector<std::string>& command) {
    ASSERT_EQ(0, RunProcessAs(kTosser, "", command, {"PATH=/usr/bin:/bin"}, run_.path()).exit_code);
  }
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = run_.Log("logs/quillox.log");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  RunDir run_;
  const std::string box_ = run_ / "boxes/2.463.52.0";
  const std::string secret_ = run_ / "root/secret";
  const std::string secret_bytes_ = MakeZip({{"root.txt", "root's own"}});
  std::string packet_;
};

TEST_F(AttackRun, NoLinkOrHardLinkAtANameTheRunWritesIsFollowed) {
  const std::string kLinkRefused = "на его месте символическая ссылка, по ней не пишем.";
  const struct {
    const char* label;
    std::string name;  // where the tosser puts a link to root's file
    bool hard;
    std::string console;  // the line the run says it on, or "" for the log
    std::string logged;
  } kCases[] = {
      {"the repack flag", run_ / "flags/repack.flg", false, "", "   флаг не создан: " + kLinkRefused},
      {"the run log", run_ / "logs/quillox.log", false, "Лог не открыт: " + kLinkRefused, ""},
      {"the run log, a hard link", run_ / "logs/quillox.log", true,
       "Лог не открыт: у файла несколько жёстких ссылок, в него не пишем.", ""},
      {"the delete log", run_ / "logs/deleted.log", false, "",
       "   журнал удалений не записан: " + kLinkRefused},
  };
  Config();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"logs/quillox.log", "logs/deleted.log", "flags/repack.flg"}) {
      std::filesystem::remove(run_ / name);
    }
    // An aged bundle, so that the purge writes the delete log.
    WriteFile(box_ + "/11C1FFCC.TU0", "aged");
    run_.Touch(box_ + "/11C1FFCC.TU0", "2000-10-01 12:00:00");
    if (c.hard) {
      // As a kernel without protected_hardlinks lets the tosser make it.
      ASSERT_EQ(0, link(secret_.c_str(), c.name.c_str()));
    } else {
      AsTosser({"ln", "-s", secret_, c.name});
    }
    const ProcessResult result = Run();
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(secret_bytes_, ReadFile(secret_));
    if (!c.console.empty()) {
      EXPECT_NE(std::string::npos, result.output.find(Cp866(c.console) + "\n")) << result.output;
    } else {
      EXPECT_TRUE(Logged(c.logged));
    }
  }
}

TEST_F(AttackRun, ABundleNameHeldByALinkOrAHardLinkIsFullAndNeverCopied) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "a hard link" : "a link");
    std::filesystem::remove_all(box_);
    std::filesystem::create_directory(box_);
    ASSERT_TRUE(SetOwner(box_, kTosser));
    const std::string name = box_ + "/1241FFCC.WE0";
    if (hard) {
      ASSERT_EQ(0, link(secret_.c_str(), name.c_str()));
    } else {
      AsTosser({"ln", "-s", secret_, name});
    }
    for (const int32_t arc_size : {100, -1}) {
      Config("", "ARCsize=" + std::to_string(arc_size) + "\n");
      EXPECT_EQ(0, Run().exit_code);
      // A new bundle under the next letter, holding the packet alone.
      const std::string made = box_ + "/1241FFCC.WE1";
      EXPECT_EQ(MakeZip({{"0000aaaa.pkt", ReadFile(packet_)}}), ReadFile(made));
      std::filesystem::remove(made);
      EXPECT_EQ(secret_bytes_, ReadFile(secret_));
      EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), BoxNames(box_));
    }
  }
}

// Links at every name a run of an earlier version would have written,
// .quillox-PID.BUNDLE, for the process ids that come next, and a busy flag of
// a live process, so that a run adds to no bundle and makes a new one.
TEST_F(AttackRun, NamesTheUserCanGuessLeadNowhere) {
  const int next = static_cast<int>(getpid());
  for (int pid = next; pid < next + 300; ++pid) {
    std::filesystem::create_symlink(secret_, box_ + "/.quillox-" + std::to_string(pid) + ".1241FFCC.WE0");
  }
  WriteFile(run_ / "outb/01cf0034.bsy", "1\n");
  Config("Outbound=@DIR/outb\nOutboundZone=2\n");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ(secret_bytes_, ReadFile(secret_));
  EXPECT_EQ(MakeZip({{"0000aaaa.pkt", ReadFile(packet_)}}), ReadFile(box_ + "/1241FFCC.WE0"));
}

TEST_F(AttackRun, ABusyFlagNameHeldByALinkIsAnothersFlag) {
  const std::string flag = run_ / "outb/01cf0034.bsy";
  AsTosser({"ln", "-s", secret_, flag});
  WriteFile(box_ + "/1241FFCC.WE0", MakeZip({{"0000bbbb.pkt", "old"}}));
  Config("Outbound=@DIR/outb\nOutboundZone=2\n");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ(secret_bytes_, ReadFile(secret_));
  EXPECT_TRUE(std::filesystem::is_symlink(flag));
  EXPECT_TRUE(Logged("   линк занят другой программой, бандлы линка не трогаем."));
  // The bundle there stays as it was; the packet went into a new one.
  EXPECT_EQ(MakeZip({{"0000bbbb.pkt", "old"}}), ReadFile(box_ + "/1241FFCC.WE0"));
  EXPECT_TRUE(Exists(box_ + "/1241FFCC.WE1"));
}

TEST_F(AttackRun, ARunThatIsNotRootStillLogsThroughALinkItOwns) {
  const std::string elsewhere = run_ / "logs/elsewhere.log";
  const std::string log = run_ / "logs/quillox.log";
  AsTosser({"touch", elsewhere});
  AsTosser({"ln", "-s", elsewhere, log});
  Config();
  RunOptions options;
  options.user = kTosser;
  EXPECT_EQ(0, Run(options).exit_code);
  EXPECT_FALSE(run_.Log("logs/elsewhere.log").empty());
  // A link of another user's is no more followed by it than by root.
  std::filesystem::remove(log);
  std::filesystem::create_symlink(elsewhere, log);
  const std::string before = ReadFile(elsewhere);
  const ProcessResult refused = Run(options);
  EXPECT_EQ(0, refused.exit_code);
  EXPECT_EQ(before, ReadFile(elsewhere));
}

}  // namespace
}  // namespace quillox::testing
