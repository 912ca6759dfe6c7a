// quillox-check --queue on a tree of fileboxes.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class QueueCheck : public ::testing::Test {
 protected:
  QueueCheck() {
    run_.Config(
        "[general]\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[2:463/*.*]\nMaxAge=3\n"
        "[2:463/52.0]\nFileBox=@DIR/short/@STMAIL\n");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  void Box(const std::string& box) { std::filesystem::create_directories(run_ / box); }
  void File(const std::string& path, size_t size, const std::string& written) {
    WriteFile(run_ / path, std::string(size, 'b'));
    run_.Touch(run_ / path, written);
  }
  std::string Line(const std::string& box, const std::string& text) {
    return (run_ / box) + ": " + text + "\n";
  }

  RunDir run_;
  RunOptions options_;
};

TEST_F(QueueCheck, ListsEachBoxAndWarnsOfOneNotCollected) {
  Box("boxes/1.105.42.0");  // empty
  Box("boxes/2.463.60.0");  // fresh
  File("boxes/2.463.60.0/1241FFC4.WE0", 100, "2000-10-18 09:00:00");
  File("boxes/2.463.60.0/.1241FFC4.WE0.4242", 7, "2000-09-01 09:00:00");  // a run's private file
  File("boxes/2.463.60.0/README.TXT", 9, "2000-09-01 09:00:00");
  Box("boxes/2.463.61.0");  // old
  File("boxes/2.463.61.0/11A1FFC3.TU0", 300, "2000-10-10 12:00:00");
  File("boxes/2.463.61.0/1241FFC3.WE0", 50, "2000-10-18 11:30:00");
  Box("boxes/2.463.52.0");  // not where its link packs now
  Box("short/020EF01K.00");
  File("short/020EF01K.00/11FFFFCC.FR0", 20, "2000-10-13 12:00:00");
  Box("boxes/notabox");
  Box("boxes/2.463.62.0.old");

  const ProcessResult result = run_.Check({"--queue"}, options_);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(
      Line("boxes/1.105.42.0", "1:105/42.0, GENERAL: no bundles") +
          Line("boxes/2.463.52.0",
               "2:463/52.0, [2:463/52.0]: no bundles; a run for it packs into " +
                   (run_ / "short/020EF01K.00")) +
          Line("boxes/2.463.60.0",
               "2:463/60.0, [2:463/*.*]: 1 bundle, 100 bytes, the oldest waiting 3 hours") +
          Line("boxes/2.463.61.0",
               "2:463/61.0, [2:463/*.*]: 2 bundles, 350 bytes, the oldest waiting 8 days") +
          Line("boxes/2.463.61.0",
               "warning: the oldest bundle has waited 8 days, longer than MaxAge 3 and a day: is "
               "2:463/61.0 collecting its mail?") +
          Line("short/020EF01K.00",
               "2:463/52.0, [2:463/52.0]: 1 bundle, 20 bytes, the oldest waiting 5 days") +
          "5 fileboxes, 4 bundles, 470 bytes, 1 warning\n",
      result.output);

  // Once the link has collected its mail, and a box without MaxAge waits a week.
  std::filesystem::remove(run_ / "boxes/2.463.61.0/11A1FFC3.TU0");
  RunOptions week = options_;
  week.fake_time = "2000-10-20 12:00:01";
  const ProcessResult later = run_.Check({"--queue"}, week);
  EXPECT_EQ(1, later.exit_code);
  EXPECT_NE(std::string::npos,
            later.output.find(
                Line("short/020EF01K.00",
                     "warning: the oldest bundle has waited 7 days, longer than 7 days, and "
                     "MaxAge 0 deletes none: is 2:463/52.0 collecting its mail?")))
      << later.output;
  std::filesystem::remove(run_ / "short/020EF01K.00/11FFFFCC.FR0");
  const ProcessResult clean = run_.Check({"--queue"}, week);
  EXPECT_EQ(0, clean.exit_code);
  EXPECT_NE(std::string::npos, clean.output.find("5 fileboxes, 2 bundles, 150 bytes, 0 warnings\n"))
      << clean.output;
}

TEST_F(QueueCheck, ReportsNothingWhereNoBoxExists) {
  const ProcessResult result = run_.Check({"--queue"}, options_);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ("0 fileboxes, 0 bundles, 0 bytes, 0 warnings\n", result.output);
}

TEST_F(QueueCheck, NamesTheLinksOfATemplateWithoutMacros) {
  run_.Config(
      "[general]\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[2:5020/*.*]\nFileBox=@DIR/hub\nMaxAge=2\n");
  Box("hub");
  File("hub/1241FFFF.WE0", 10, "2000-10-14 12:00:00");
  const ProcessResult result = run_.Check({"--queue"}, options_);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(Line("hub",
                 "the links of [2:5020/*.*], [2:5020/*.*]: 1 bundle, 10 bytes, the oldest waiting "
                 "4 days") +
                Line("hub",
                     "warning: the oldest bundle has waited 4 days, longer than MaxAge 2 and a "
                     "day: are the "
                     "links of [2:5020/*.*] collecting their mail?") +
                "1 filebox, 1 bundle, 10 bytes, 1 warning\n",
            result.output);
}

}  // namespace
}  // namespace quillox::testing
