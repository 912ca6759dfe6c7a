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

TEST_F(QueueCheck, ListsEachBoxAndWarnsBeforeThePurge) {
  Box("boxes/1.105.42.0");  // empty
  Box("boxes/2.463.60.0");  // fresh
  File("boxes/2.463.60.0/1241FFC4.WE0", 100, "2000-10-18 09:00:00");
  File("boxes/2.463.60.0/.1241FFC4.WE0.4242", 7, "2000-09-01 09:00:00");  // a run's private file
  File("boxes/2.463.60.0/README.TXT", 9, "2000-09-01 09:00:00");
  Box("boxes/2.463.61.0");  // old: the purge is due
  File("boxes/2.463.61.0/11A1FFC3.TU0", 300, "2000-10-10 12:00:00");
  File("boxes/2.463.61.0/1241FFC3.WE0", 50, "2000-10-18 11:30:00");
  Box("boxes/2.463.63.0");  // a day old: MaxAge 3 deletes it within 2 days
  File("boxes/2.463.63.0/1231FFC1.TU0", 30, "2000-10-17 11:00:00");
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
               "warning: the oldest bundle has waited 8 days, longer than MaxAge 3, and the next "
               "run packing into the box deletes it: is 2:463/61.0 collecting its mail?") +
          Line("boxes/2.463.63.0",
               "2:463/63.0, [2:463/*.*]: 1 bundle, 30 bytes, the oldest waiting 1 day") +
          Line("boxes/2.463.63.0",
               "warning: the oldest bundle has waited 1 day, and the purge deletes it in 1 day "
               "(MaxAge 3): is 2:463/63.0 collecting its mail?") +
          Line("short/020EF01K.00",
               "2:463/52.0, [2:463/52.0]: 1 bundle, 20 bytes, the oldest waiting 5 days") +
          "6 fileboxes, 5 bundles, 500 bytes, 2 warnings; no delete log tells what the purge "
          "deleted\n",
      result.output);

  // A horizon of a day warns a day before the purge, not two.
  run_.Config(
      "[general]\nDefaultFileBox=@DIR/boxes/@LTMAIL\nQueueHorizon=1\n[2:463/*.*]\nMaxAge=3\n"
      "[2:463/52.0]\nFileBox=@DIR/short/@STMAIL\n");
  const ProcessResult later = run_.Check({"--queue"}, options_);
  EXPECT_EQ(1, later.exit_code);
  EXPECT_EQ(std::string::npos, later.output.find((run_ / "boxes/2.463.63.0") + ": warning:"))
      << later.output;
  EXPECT_NE(std::string::npos, later.output.find(", 1 warning;")) << later.output;

  // Once the link has collected its mail.
  std::filesystem::remove(run_ / "boxes/2.463.61.0/11A1FFC3.TU0");
  const ProcessResult clean = run_.Check({"--queue"}, options_);
  EXPECT_EQ(0, clean.exit_code);
  EXPECT_NE(std::string::npos, clean.output.find("6 fileboxes, 4 bundles, 200 bytes, 0 warnings;"))
      << clean.output;
}

TEST_F(QueueCheck, WarnsOfABoxWithoutMaxAgeAfterAWeek) {
  Box("short/020EF01K.00");
  File("short/020EF01K.00/11FFFFCC.FR0", 20, "2000-10-13 12:00:00");
  RunOptions almost = options_;
  almost.fake_time = "2000-10-20 11:59:59";
  EXPECT_EQ(0, run_.Check({"--queue"}, almost).exit_code);
  RunOptions week = options_;
  week.fake_time = "2000-10-20 12:00:00";
  const ProcessResult result = run_.Check({"--queue"}, week);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_NE(
      std::string::npos,
      result.output.find(
          Line("short/020EF01K.00",
               "warning: the oldest bundle has waited 7 days, a week or more, and MaxAge 0 deletes "
               "none: is 2:463/52.0 collecting its mail?")))
      << result.output;
}

// A link that never calls: warned before the purge, and after it told what
// the purge deleted, from the delete log that the run wrote.
TEST_F(QueueCheck, ReportsWhatThePurgeDeletedInTheLastDays) {
  run_.Config(
      "[general]\nDefaultFileBox=@DIR/boxes/@LTMAIL\nDeleteLogFile=@DIR/deleted.log\n"
      "[compress]\nPKZIP=" +
      run_.StandIn() + "\n[2:463/*.*]\nMaxAge=3\n");
  Box("boxes/2.463.61.0");
  File("boxes/2.463.61.0/1221FFC3.MO0", 300, "2000-10-16 08:00:00");
  // The delete log's last rotation, and lines from before the days looked at.
  WriteFile(run_ / "deleted.log.1",
            "10/15/00,2:463/62.0,11F1FFC2.FR0,70,10/11/00 09:00:00\r\n"
            "10/16/00,2:463/62.0,1201FFC2.SA0,80,10/12/00 09:00:00\r\n");
  WriteFile(run_ / "deleted.log", "10/17/00,2:463/62.0,1211FFC2.SU0,90,10/13/00\r\n");

  const ProcessResult before = run_.Check({"--queue"}, options_);
  EXPECT_EQ(1, before.exit_code);
  EXPECT_EQ(Line("boxes/2.463.61.0",
                 "2:463/61.0, [2:463/*.*]: 1 bundle, 300 bytes, the oldest waiting 2 days") +
                Line("boxes/2.463.61.0",
                     "warning: the oldest bundle has waited 2 days, and the purge deletes it in "
                     "20 hours (MaxAge 3): is 2:463/61.0 collecting its mail?") +
                (run_ / "deleted.log.1") +
                ":2: warning: 2:463/62.0 lost mail: the purge deleted 1201FFC2.SA0 on 10/16/00, "
                "80 bytes, 4 days old, written 10/12/00 09:00:00\n" +
                (run_ / "deleted.log") +
                ":1: warning: 2:463/62.0 lost mail: the purge deleted 1211FFC2.SU0 on 10/17/00, "
                "90 bytes, 4 days old, written 10/13/00\n" +
                "1 filebox, 1 bundle, 300 bytes, 3 warnings; the purge deleted 2 bundles since "
                "10/16/00\n",
            before.output);

  // The link did not call; the tosser's next run for it purges the box.
  RunOptions purge = options_;
  purge.fake_time = "2000-10-19 09:00:00";
  const std::string packet = run_.HeaderPacket("61.pkt", 2, 463, 61, 0);
  ASSERT_EQ(0, run_.Run({"00000000.TH0", packet}, purge).exit_code);
  ASSERT_FALSE(std::filesystem::exists(run_ / "boxes/2.463.61.0/1221FFC3.MO0"));
  const ProcessResult after = run_.Check({"--queue"}, purge);
  EXPECT_EQ(1, after.exit_code);
  EXPECT_NE(std::string::npos,
            after.output.find((run_ / "deleted.log") +
                              ":2: warning: 2:463/61.0 lost mail: the purge deleted 1221FFC3.MO0 "
                              "on 10/19/00, 300 bytes, 3 days old, written 10/16/00 08:00:00\n"))
      << after.output;
  EXPECT_NE(std::string::npos, after.output.find("; the purge deleted 2 bundles since 10/17/00\n"))
      << after.output;

  // Days later, nothing deleted lately.
  RunOptions week = options_;
  week.fake_time = "2000-10-25 09:00:00";
  std::filesystem::remove_all(run_ / "boxes/2.463.61.0");
  const ProcessResult quiet = run_.Check({"--queue"}, week);
  EXPECT_EQ(0, quiet.exit_code) << quiet.output;
  EXPECT_EQ(
      "0 fileboxes, 0 bundles, 0 bytes, 0 warnings; the purge deleted no bundle since 10/23/00\n",
      quiet.output);
}

TEST_F(QueueCheck, ReportsNothingWhereNoBoxExists) {
  const ProcessResult result = run_.Check({"--queue"}, options_);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(
      "0 fileboxes, 0 bundles, 0 bytes, 0 warnings; no delete log tells what the purge deleted\n",
      result.output);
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
                     "warning: the oldest bundle has waited 4 days, longer than MaxAge 2, and the "
                     "next run packing into the box deletes it: are the links of [2:5020/*.*] "
                     "collecting their mail?") +
                "1 filebox, 1 bundle, 10 bytes, 1 warning; no delete log tells what the purge "
                "deleted\n",
            result.output);
}

}  // namespace
}  // namespace quillox::testing
