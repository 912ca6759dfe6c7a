// The main job with a real archiver: 7-Zip writing zip bundles.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

// The 7-Zip program: Linux's 7zz, or under Wine the Windows 7-Zip that the
// stage fetches (QUILLOX_TEST_7ZIP).
std::string SevenZip() { return kPosix ? "7zz" : NativePath(SEVEN_ZIP_WIN32); }

class SevenZipRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SevenZip().empty()) GTEST_SKIP() << "no Windows 7-Zip given (QUILLOX_TEST_7ZIP)";
    // Under Windows the archiver gets the filebox's short form, without the blank.
    run_.Config("[general]\nLogFile=quillox.log\nDefaultARC=7Z\n[compress]\n7Z=" + SevenZip() +
                " a -tzip -bd -y\n[2:463/*.*]\nFileBox=@DIR/" + NativePath(kBoxes + "/@LTMAIL") + "\n");
    std::filesystem::create_directory(run_ / kBoxes);
    std::filesystem::create_directory(run_ / "out");
    std::filesystem::create_directory(run_ / "unpacked");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  std::string Unpacked(const std::string& bundle, const std::string& name) {
    RunProcess({SevenZip(), "x", "-y", "-bd", "-o" + (run_ / "unpacked"), bundle},
               {"PATH=/usr/bin:/bin"}, run_.path());
    return ReadFile(run_ / ("unpacked/" + name));
  }

  const std::string kBoxes = kPosix ? "boxes" : "mail boxes";
  RunDir run_;
  RunOptions options_;
};

TEST_F(SevenZipRun, PacksAListIntoAZipBundleAndAddsToIt) {
  const std::string net = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  const std::string echo = run_.Packet("echomail-to-2.463.52.0.pkt", "out/0000bbbb.pkt");
  WriteFile(run_ / "out/first.lst", net + "\r\n" + echo + "\r\n");
  const ProcessResult first = run_.Run({"00000000.WE0", "@" + (run_ / "out/first.lst")}, options_);
  EXPECT_EQ(0, first.exit_code);

  const std::string bundle = run_ / (kBoxes + "/2.463.52.0/1241FFCC.WE0");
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
  EXPECT_EQ(1u, testing::BoxNames(run_ / (kBoxes + "/2.463.52.0")).size());
  const std::vector<std::string> lines = run_.Log();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "   код завершения архиватора - 0."));
}

TEST_F(SevenZipRun, PacksAListAndAPacketFromAFolderWithABlank) {
  // Argument 2 with a blank reaches 7-Zip as one word, under Windows quoted.
  std::filesystem::create_directory(run_ / "out dir");
  const std::string net = run_.Packet("netmail-to-2.463.52.0.pkt", "out dir/0000aaaa.pkt");
  const std::string echo = run_.Packet("echomail-to-2.463.52.0.pkt", "out dir/0000bbbb.pkt");
  WriteFile(run_ / "out dir/pkt list.lst", net + "\r\n");
  const std::string bundle = run_ / (kBoxes + "/2.463.52.0/1241FFCC.WE0");
  EXPECT_EQ(0,
            run_.Run({"00000000.WE0", "@" + (run_ / "out dir/pkt list.lst")}, options_).exit_code);
  EXPECT_EQ(0, run_.Run({"00000000.WE0", echo}, options_).exit_code);
  ASSERT_TRUE(Exists(bundle));
  EXPECT_EQ(ReadFile(net), Unpacked(bundle, "0000aaaa.pkt"));
  EXPECT_EQ(ReadFile(echo), Unpacked(bundle, "0000bbbb.pkt"));
  const std::vector<std::string> lines = run_.Log();
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "   код завершения архиватора - 0."));
}

TEST_F(SevenZipRun, ItsFailureCodePassesOn) {
  std::filesystem::create_directory(run_ / (kBoxes + "/2.463.52.0"));
  WriteFile(run_ / (kBoxes + "/2.463.52.0/1241FFCC.WE0"), "not a zip");
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "out/0000aaaa.pkt");
  EXPECT_EQ(2, run_.Run({"00000000.WE0", packet}, options_).exit_code);
  const std::vector<std::string> lines = run_.Log();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ("Aварийное завершение работы.", lines[lines.size() - 3]);
  // 7-Zip's own words on why follow its code: the sysop need not run it again by hand.
  const auto code = std::find(lines.begin(), lines.end(), "   код завершения архиватора - 2.");
  ASSERT_NE(lines.end(), code);
  ASSERT_LT(code + 2, lines.end() - 3);
  EXPECT_EQ("   последние строки вывода архиватора:", *(code + 1));
  const std::vector<std::string> said(code + 2, lines.end() - 3);
  EXPECT_LE(said.size(), 5u);
  if (kPosix) {
    EXPECT_NE(said.end(), std::find(said.begin(), said.end(), "   Is not archive"))
        << ::testing::PrintToString(said);
  }
}

}  // namespace
}  // namespace quillox::testing
