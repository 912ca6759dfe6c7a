// The link's busy flag in the mailer's outbound, as the run takes, honours
// and releases it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/process.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

constexpr char kBusyLine[] = "   линк занят другой программой, бандлы линка не трогаем.";

class BusyRun : public ::testing::Test {
 protected:
  BusyRun() {
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    std::filesystem::create_directories(run_ / "boxes/2.463.52.0");
    std::filesystem::create_directory(run_ / "outb");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  void Config(const std::string& arc_command, const std::string& general = "Outbound=@DIR/outb\n",
              const std::string& link = "FileBox=@DIR/boxes/@LTMAIL\n") {
    run_.Config("[general]\nLogFile=quillox.log\nOutboundZone=2\n" + general +
                "[compress]\nPKZIP=" + arc_command + "\n[2:463/*.*]\nARCsize=1\nMaxAge=1\n" + link);
  }
  ProcessResult Run() { return run_.Run({"00000000.WE0", packet_}, options_); }
  std::string Box(const std::string& name) const { return run_ / ("boxes/2.463.52.0/" + name); }
  // The bundle the archiver was given, without its directory.
  std::string ArchiverBundle() const {
    const auto calls = run_.Calls();
    if (calls.empty() || calls.back().size() < 2) return "";
    const std::string& path = calls.back()[calls.back().size() - 2];
    return path.substr(path.find_last_of("/\\") + 1);
  }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> lines = run_.Log();
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  RunDir run_;
  std::string packet_;
  RunOptions options_;
  const std::string flag_ = run_ / "outb/01cf0034.bsy";
};

TEST_F(BusyRun, HonoursWhoeverHoldsTheLink) {
  const std::string caller = std::to_string(CurrentProcessId()) + "\n";
  const struct {
    const char* label;
    std::string flag;     // empty: none
    const char* written;  // the flag's time, on the runs' clock; empty: now
    const char* bundle;   // that the archiver gets
    bool purged;          // the aged bundle deleted
    std::string left;     // the flag after the run; empty: none
  } kCases[] = {
      {"free", "", "", "1241FFCC.WE0", true, ""},
      {"held by the tosser that calls", caller, "", "1241FFCC.WE0", true, caller},
      {"held by a mailer", "1\n", "", "1241FFCC.WE1", false, "1\n"},
      {"stale", "1\n", "2000-10-17 23:59:00", "1241FFCC.WE0", true, ""},
  };
  Config(run_.StandIn());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(Box("1241FFCC.WE0"), "PK");
    WriteFile(Box("1241FFCC.MO0"), "aged");
    run_.Touch(Box("1241FFCC.MO0"), "2000-10-10 12:00:00");
    if (!c.flag.empty()) WriteFile(flag_, c.flag);
    if (*c.written) run_.Touch(flag_, c.written);
    std::filesystem::remove(run_ / "quillox.log");

    EXPECT_EQ(0, Run().exit_code);
    EXPECT_EQ(c.bundle, ArchiverBundle());
    EXPECT_EQ("PK", ReadFile(Box("1241FFCC.WE0")));
    EXPECT_EQ(!c.purged, Exists(Box("1241FFCC.MO0")));
    EXPECT_EQ(!c.left.empty(), Exists(flag_));
    if (!c.left.empty()) {
      EXPECT_EQ(c.left, ReadFile(flag_));
    }
    EXPECT_EQ(!c.purged, Logged(kBusyLine));
    EXPECT_EQ(*c.written != '\0', Logged("   флаг старше 12 ч., снимаем его."));
    std::filesystem::remove(flag_);
  }
}

TEST_F(BusyRun, HoldsTheFlagWhileTheArchiverRuns) {
  if (!kPosix) GTEST_SKIP() << "the archiver is a POSIX shell here";
  Config("sh -c \"cat " + flag_ + " >" + (run_ / "seen") + "\"");
  EXPECT_EQ(0, Run().exit_code);
  const std::string seen = ReadFile(run_ / "seen");
  ASSERT_FALSE(seen.empty());
  EXPECT_NE(std::to_string(CurrentProcessId()) + "\n", seen);
  EXPECT_EQ(seen.find_first_not_of("0123456789"), seen.size() - 1);
  EXPECT_FALSE(Exists(flag_));
}

TEST_F(BusyRun, ReleasesTheFlagOnEveryWayOut) {
  const struct {
    const char* label;
    std::string arc_command;
    std::string link;
    int exit_code;
  } kCases[] = {
      {"success", run_.StandIn(), "FileBox=@DIR/boxes/@LTMAIL\n", 0},
      {"the archiver fails", run_.StandIn("--exit 3"), "FileBox=@DIR/boxes/@LTMAIL\n", 3},
      {"the archiver cannot start", run_ / "missing-archiver", "FileBox=@DIR/boxes/@LTMAIL\n", 255},
      {"an unexpected failure", run_.StandIn(), "FileBox=\n", 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Config(c.arc_command, "Outbound=@DIR/outb\n", c.link);
    EXPECT_EQ(c.exit_code, Run().exit_code);
    EXPECT_FALSE(Exists(flag_));
    EXPECT_TRUE(Logged("Снимаем флаг занятости линка."));
  }
}

TEST_F(BusyRun, AMissingOutboundChangesNoBundle) {
  Config(run_.StandIn(), "Outbound=@DIR/no-outbound\n");
  WriteFile(Box("1241FFCC.WE0"), "PK");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ("1241FFCC.WE1", ArchiverBundle());
  EXPECT_FALSE(Exists(run_ / "no-outbound"));
  EXPECT_TRUE(Logged("   ошибка создания флага, бандлы линка не трогаем."));
}

TEST_F(BusyRun, WithoutAnOutboundAddsAsBefore) {
  Config(run_.StandIn(), "");
  WriteFile(Box("1241FFCC.WE0"), "PK");
  EXPECT_EQ(0, Run().exit_code);
  EXPECT_EQ("1241FFCC.WE0", ArchiverBundle());
  EXPECT_TRUE(std::filesystem::is_empty(run_ / "outb"));
}

}  // namespace
}  // namespace quillox::testing
