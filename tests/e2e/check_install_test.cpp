// quillox-check as a package installs it: the configuration reached through a
// link beside the program, named by the file a sysop edits, and the version.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class InstalledCheck : public ::testing::Test {
 protected:
  InstalledCheck() {
    run_.Config("[general]\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" +
                run_.StandIn() + "\n[2:463/*.*]\nMaxAg=7\n");
    std::filesystem::create_directories(run_ / "boxes");
    std::filesystem::create_directories(run_ / "etc/quillox");
    std::filesystem::create_directories(run_ / "conf");
  }
  // Puts the configuration at `target` and a link to it in its place.
  void LinkConfig(const std::string& target) {
    std::filesystem::rename(run_ / "Quillox.cfg", run_ / target);
    std::filesystem::create_symlink(run_ / target, run_ / "Quillox.cfg");
  }

  RunDir run_;
};

TEST_F(InstalledCheck, NamesTheFileTheLinkLeadsTo) {
  if (!kPosix) GTEST_SKIP() << "symbolic links";
  LinkConfig("etc/quillox/Quillox.cfg");
  const std::string named = run_ / "etc/quillox/Quillox.cfg";
  const ProcessResult result = run_.Check({});
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(
      named + ":6: warning: unknown key 'MaxAg': the run never reads it; did you mean 'MaxAge'?\n" +
          named + ": 0 errors, 1 warning, 0 notes\n",
      result.output);

  // Through a link to a link: the last one's file.
  std::filesystem::remove(run_ / "Quillox.cfg");
  std::filesystem::create_symlink("../etc/quillox/Quillox.cfg", run_ / "conf/Quillox.cfg");
  std::filesystem::create_symlink("conf/Quillox.cfg", run_ / "Quillox.cfg");
  EXPECT_EQ(0, run_.Check({}).output.rfind(named + ":6: warning: unknown key 'MaxAg'", 0));
}

TEST_F(InstalledCheck, SaysTheRunReadsAMissingFileThroughItsLink) {
  if (!kPosix) GTEST_SKIP() << "symbolic links";
  LinkConfig("etc/quillox/Quillox.cfg");
  std::filesystem::remove(run_ / "etc/quillox/Quillox.cfg");
  const ProcessResult result = run_.Check({});
  EXPECT_EQ(2, result.exit_code);  // and PKZIP, the default archiver, is nowhere
  EXPECT_EQ(
      0, result.output.rfind((run_ / "etc/quillox/Quillox.cfg") +
                                 ": warning: no such file: the run reads it through the "
                                 "link " +
                                 (run_ / "Quillox.cfg") + " and, without it, takes every default\n",
                             0))
      << result.output;
}

TEST_F(InstalledCheck, NamesAFileBesideTheProgramByItsOwnPath) {
  const ProcessResult result = run_.Check({});
  EXPECT_EQ(0, result.output.rfind((run_ / "Quillox.cfg") + ":6: warning: unknown key", 0))
      << result.output;
}

// The version of the package, which its changelog's newest entry sets.
TEST_F(InstalledCheck, PrintsTheVersionOfTheChangelog) {
  const std::string changelog =
      ReadFile(std::string(QUILLOX_SOURCE_DIR) + "/cmake/debian/changelog");
  const size_t open = changelog.find(" (");
  const size_t close = changelog.find(") ");
  ASSERT_EQ(0u, changelog.rfind("quillox (", 0));
  ASSERT_LT(open, close);
  const std::string version = changelog.substr(open + 2, close - open - 2);
  for (const auto& arguments :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"", "--version"}}) {
    const ProcessResult result = run_.Check(arguments);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("quillox-check (Quillox) " + version + "\n", result.output);
  }
  // Not an option among others.
  EXPECT_EQ(2, run_.Check({"--version", "2:463/52"}).exit_code);
}

}  // namespace
}  // namespace quillox::testing
