#include "log/run_log.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::LogTexts;
using testing::ReadFile;
using testing::TempDir;

TEST(FormatLogTimestamp, PutsTheDayBeforeTheMonth) {
  TimeOfDayFormat no_zero;
  no_zero.leading_zero = false;
  EXPECT_EQ("05/03 9:07:03 ", FormatLogTimestamp({2000, 3, 5, 9, 7, 3}, no_zero));
  EXPECT_EQ("01/01 00:00:00 ", FormatLogTimestamp({2001, 1, 1, 0, 0, 0}, TimeOfDayFormat()));
  EXPECT_EQ("25/12 23:59:59 ", FormatLogTimestamp({2000, 12, 25, 23, 59, 59}, TimeOfDayFormat()));
}

TEST(RunLog, WritesOpeningStepsAndClosingInCp866) {
  TempDir dir;
  {
    RunLog log;
    log.Open(dir / "run.log", true);
    log.Write(Cp866("Читаем параметры секции GENERAL."));
    log.Close();
    log.Write("after closing");
  }
  const std::string bytes = ReadFile(dir / "run.log");
  EXPECT_EQ(std::vector<std::string>({"Quillox  v1.3b/w32. Открытие лога. ",
                                      "Читаем параметры секции GENERAL.",
                                      "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
            LogTexts(bytes));
  // Exact bytes of the closing line's text and the line ends.
  EXPECT_NE(std::string::npos,
            bytes.find("Quillox  v1.3b/w32. \x87\xA0\xAA\xE0\xEB\xE2\xA8\xA5 \xAB\xAE\xA3\xA0. \r\n\r\n"));
  EXPECT_EQ(bytes.size() - 4, bytes.find("\r\n\r\n"));
}

TEST(RunLog, SecondRunAppends) {
  TempDir dir;
  for (int run = 0; run < 2; ++run) {
    RunLog log;
    log.Open(dir / "run.log", true);
    log.Write("step " + std::to_string(run));
    log.Close();
  }
  const std::vector<std::string> texts = LogTexts(ReadFile(dir / "run.log"));
  ASSERT_EQ(8u, texts.size());
  EXPECT_EQ("step 0", texts[1]);
  EXPECT_EQ("", texts[3]);
  EXPECT_EQ("Quillox  v1.3b/w32. Открытие лога. ", texts[4]);
  EXPECT_EQ("step 1", texts[5]);
}

TEST(RunLog, DisabledTouchesNoFile) {
  TempDir dir;
  RunLog log;
  log.Open(dir / "run.log", false);
  log.Write("step");
  log.Close();
  EXPECT_FALSE(testing::Exists(dir / "run.log"));
}

TEST(RunLog, UnwritablePathLosesLinesQuietly) {
  TempDir dir;
  for (const std::string& path : {dir / "missing/run.log", dir.path() + "/"}) {
    RunLog log;
    log.Open(path, true);
    log.Write("step");
    log.Close();
  }
  EXPECT_FALSE(testing::Exists(dir / "missing"));
}

TEST(RunLog, AnotherRunHoldingTheLogKeepsIt) {
  TempDir dir;
  RunLog first;
  first.Open(dir / "run.log", true);
  first.Write("first");
  {
    RunLog second;
    second.Open(dir / "run.log", true);
    second.Write("second");
  }
  first.Close();
  const std::vector<std::string> texts = LogTexts(ReadFile(dir / "run.log"));
  EXPECT_EQ(std::vector<std::string>({"Quillox  v1.3b/w32. Открытие лога. ", "first",
                                      "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
            texts);
}

}  // namespace
}  // namespace quillox
