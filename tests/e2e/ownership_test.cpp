// Runs as root into the tosser's directories, then as the tosser's user.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

constexpr int kTosser = 65534;
const std::string kTosserOwner = "65534:65534";

class RootRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunsAsRoot()) GTEST_SKIP() << "only a run as root hands what it creates over";
    for (const char* dir : {"boxes", "logs", "flags"}) {
      std::filesystem::create_directory(run_ / dir);
      ASSERT_TRUE(SetOwner(run_ / dir, kTosser));
    }
    run_.Config(
        "[general]\nLogFile=@DIR/logs/quillox.log\nDeleteLogFile=@DIR/logs/deleted.log\n"
        "DefaultFileBox=@DIR/boxes/@LTMAIL\nDefaultARC=7Z\n[compress]\n7Z=7zz a -tzip -bd -y\n"
        "[2:463/*.*]\nMaxAge=7\nrepackflag=@DIR/flags/repack.flg\n");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  ProcessResult Run(const std::string& packet, int user = -1) {
    RunOptions options = options_;
    options.user = user;
    return run_.Run({"00000000.WE0", packet}, options);
  }
  std::string AgedBundle(const std::string& box) {
    const std::string bundle = run_ / (box + "/11C1FFCC.TU0");
    WriteFile(bundle, "aged");
    run_.Touch(bundle, "2000-10-01 12:00:00");
    return bundle;
  }
  int LogCount(const std::string& name, const std::string& text) {
    const std::vector<std::string> lines = run_.Log("logs/" + name);
    return static_cast<int>(std::count(lines.begin(), lines.end(), text));
  }

  RunDir run_;
  RunOptions options_;
};

TEST_F(RootRun, LeavesTheTosserWhatItCreatedAndTheTosserCarriesOn) {
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "0000aaaa.pkt");
  ASSERT_EQ(0, Run(first).exit_code);
  const std::string box = run_ / "boxes/2.463.52.0";
  const std::string bundle = box + "/1241FFCC.WE0";
  ASSERT_TRUE(Exists(bundle));
  EXPECT_EQ(kTosserOwner, OwnerOf(box));
  EXPECT_EQ(kTosserOwner, OwnerOf(run_ / "logs/quillox.log"));
  EXPECT_EQ(kTosserOwner, OwnerOf(run_ / "flags/repack.flg"));

  // A box the tosser made already: the purge starts the delete log.
  std::filesystem::create_directory(run_ / "boxes/2.463.60.0");
  ASSERT_TRUE(SetOwner(run_ / "boxes/2.463.60.0", kTosser));
  const std::string aged = AgedBundle("boxes/2.463.60.0");
  ASSERT_EQ(0, Run(run_.HeaderPacket("0000bbbb.pkt", 2, 463, 60, 0)).exit_code);
  EXPECT_FALSE(Exists(aged));
  EXPECT_EQ(kTosserOwner, OwnerOf(run_ / "logs/deleted.log"));

  // The tosser's own run deletes from that box, adds to its bundle and
  // writes both logs and the flag.
  AgedBundle("boxes/2.463.52.0");
  const std::string second = run_.Packet("netmail-to-2.463.52.0.pkt", "0000cccc.pkt");
  ASSERT_EQ(0, Run(second, kTosser).exit_code);
  EXPECT_EQ(3, LogCount("quillox.log", "   код завершения архиватора - 0."));
  EXPECT_EQ(3, LogCount("quillox.log", "Создаем флаг для перепаковки почтовой очереди."));
  EXPECT_EQ(2u, run_.Log("logs/deleted.log").size());
  EXPECT_FALSE(Exists(box + "/11C1FFCC.TU0"));
  const ProcessResult listing =
      RunProcess({"7zz", "l", "-ba", bundle}, {"PATH=/usr/bin:/bin"}, "/");
  EXPECT_NE(std::string::npos, listing.output.find("0000aaaa.pkt")) << listing.output;
  EXPECT_NE(std::string::npos, listing.output.find("0000cccc.pkt")) << listing.output;
}

TEST_F(RootRun, KeepsTheOwnerOfWhatWasThere) {
  // A flag and a log that root made before are not given away: only what a
  // run creates is.
  WriteFile(run_ / "flags/repack.flg", "old");
  WriteFile(run_ / "logs/quillox.log", "");
  ASSERT_EQ(0, Run(run_.Packet("netmail-to-2.463.52.0.pkt", "0000aaaa.pkt")).exit_code);
  EXPECT_EQ("0:0", OwnerOf(run_ / "flags/repack.flg"));
  EXPECT_EQ("0:0", OwnerOf(run_ / "logs/quillox.log"));
  EXPECT_EQ(kTosserOwner, OwnerOf(run_ / "boxes/2.463.52.0"));
}

}  // namespace
}  // namespace quillox::testing
