// The main job with a real archiver: 7-Zip writing zip bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class SevenZipRun : public ::testing::Test {
 protected:
  SevenZipRun() {
    run_.Config(
        "[general]\nLogFile=quillox.log\nDefaultARC=7Z\n[compress]\n7Z=7zz a -tzip -bd -y\n"
        "[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\n");
    std::filesystem::create_directory(run_ / "boxes");
    std::filesystem::create_directory(run_ / "out");
    std::filesystem::create_directory(run_ / "unpacked");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  std::string Unpacked(const std::string& bundle, const std::string& name) {
    RunProcess({"7zz", "x", "-y", "-bd", "-o" + (run_ / "unpacked"), bundle}, {"PATH=/usr/bin:/bin"},
               run_.path());
    return ReadFile(run_ / ("unpacked/" + name));
  }

  RunDir run_;
  RunOptions options_;
};

TEST_F(SevenZipRun, PacksAListIntoAZipBundleAndAddsToIt) {
  // Under Wine a Linux 7zz starts without a process handle to wait for.
  if (!kPosix) GTEST_SKIP() << "no Windows 7-Zip on this machine";
  const std::string net = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string echo = run_.Packet("echomail-to-2.463.52.0.pkt", "out/0000bbbb.pkt");
  WriteFile(run_ / "out/first.lst", net + "\r\n" + echo + "\r\n");
  const ProcessResult first = run_.Run({"00000000.WE0", "@" + (run_ / "out/first.lst")}, options_);
  EXPECT_EQ(0, first.exit_code);

  const std::string bundle = run_ / "boxes/2.463.52.0/1241FFCC.WE0";
  ASSERT_TRUE(Exists(bundle));
  EXPECT_EQ("PK", ReadFile(bundle).substr(0, 2));
  EXPECT_EQ(ReadFile(net), Unpacked(bundle, "0000aaaa.pkt"));
  EXPECT_EQ(ReadFile(echo), Unpacked(bundle, "0000bbbb.pkt"));

  // The same day, one more packet: the bundle grows.
  const std::string third = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000cccc.pkt");
  const ProcessResult second = run_.Run({"00000000.WE0", third}, options_);
  EXPECT_EQ(0, second.exit_code);
  std::filesystem::remove_all(run_ / "unpacked");
  EXPECT_EQ(ReadFile(net), Unpacked(bundle, "0000aaaa.pkt"));
  EXPECT_EQ(ReadFile(echo), Unpacked(bundle, "0000bbbb.pkt"));
  EXPECT_EQ(ReadFile(net), Unpacked(bundle, "0000cccc.pkt"));
  EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(run_ / "boxes/2.463.52.0"),
                             std::filesystem::directory_iterator()));
  const std::vector<std::string> lines = run_.Log();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "   код завершения архиватора - 0."));
}

}  // namespace
}  // namespace quillox::testing
