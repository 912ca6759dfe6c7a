#include "archiver/archiver.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::LogCapture;
using testing::NativePath;
using testing::ReadFile;
using testing::TempDir;

TEST(ComposeArchiverCommand, JoinsThePiecesForTheLog) {
  EXPECT_EQ(NativePath("7zz a -tzip /boxes/2.463.52.0/1241FFCC.WE0 @/out/list"),
            CommandLineText(ComposeArchiverCommand("7zz a -tzip", NativePath("/boxes/2.463.52.0"),
                                                   "1241FFCC.WE0", NativePath("@/out/list"))));
  // Windows quotes a word with a blank, so that the archiver gets it whole.
  EXPECT_EQ(testing::kPosix ? "zip  /my box//1241FFCC.WE0 /out/a b.pkt"
                            : "zip  \"\\my box\\\\1241FFCC.WE0\" \"\\out\\a b.pkt\"",
            CommandLineText(ComposeArchiverCommand("zip ", NativePath("/my box/"), "1241FFCC.WE0",
                                                   NativePath("/out/a b.pkt"))));
}

TEST(ProgramArguments, KeepTheBundleAndArgument2Whole) {
  const ArchiverCommand command = ComposeArchiverCommand(
      "\"/opt/my tools/7zz\" a\t-tzip", NativePath("/my \"box\""), "1241FFCC.WE0", NativePath("@/out/a \"b\".lst"));
  if (!testing::kPosix) {
    // Windows hands on one command line, byte for byte, and the program splits it.
    EXPECT_EQ(std::vector<std::string>({CommandLineText(command)}),
              ProgramArguments(command.command, command.words));
    return;
  }
  EXPECT_EQ(std::vector<std::string>({"/opt/my tools/7zz", "a", "-tzip", "/my \"box\"/1241FFCC.WE0",
                                      "@/out/a \"b\".lst"}),
            ProgramArguments(command.command, command.words));
}

TEST(RunArchiver, PassesTheExitCodeOn) {
  struct Case {
    std::string command;
    uint32_t want;
    const char* logged;
  };
  const std::string stand_in = STAND_IN_ARCHIVER;
  // A POSIX signal counts as 128 + N; a Windows exit code keeps all its 32 bits.
  const std::vector<Case> cases =
      testing::kPosix ? std::vector<Case>{{"true", 0, "0"},
                                          {"false", 1, "1"},
                                          {"sh -c \"exit 3\"", 3, "3"},
                                          {"sh -c \"kill -KILL $$\"", 128 + 9, "137"}}
                      : std::vector<Case>{{stand_in, 0, "0"},
                                          {stand_in + " --exit 3", 3, "3"},
                                          {stand_in + " --exit 4294967295", 0xFFFFFFFF, "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    LogCapture capture;
    const ArchiverOutcome outcome = RunArchiver({c.command, {}}, 0, capture.log);
    EXPECT_EQ(ArchiverOutcome::End::kExited, outcome.end);
    EXPECT_EQ(c.want, outcome.exit_code);
    EXPECT_EQ(c.want, outcome.RunExitCode());
    EXPECT_EQ(std::vector<std::string>({"Запускаем архиватор:",
                                        std::string("   код завершения архиватора - ") + c.logged + "."}),
              capture.Texts());
  }
}

TEST(RunArchiver, ReportsAProgramThatCannotStart) {
  TempDir dir;
  testing::WriteFile(dir / "not-executable", "#!/bin/sh\n");
  for (const std::string& command :
       {std::string("no-such-archiver-anywhere a b"), dir / "not-executable", dir.path(), std::string("")}) {
    SCOPED_TRACE(command);
    LogCapture capture;
    const ArchiverOutcome outcome = RunArchiver({command, {}}, 0, capture.log);
    EXPECT_EQ(ArchiverOutcome::End::kNotStarted, outcome.end);
    EXPECT_EQ(255u, outcome.RunExitCode());
    EXPECT_EQ(std::vector<std::string>({"Запускаем архиватор:", "   ошибка запуска архиватора.",
                                        "   " + command, "Aварийное завершение работы."}),
              capture.Texts());
  }
}

TEST(RunArchiver, LogsTheLastLinesOfAFailure) {
  const std::string stand_in = STAND_IN_ARCHIVER;
  const struct {
    std::string options;
    std::vector<std::string> want;
  } kCases[] = {
      // Nothing of what a run that succeeds prints.
      {" --print", {"Запускаем архиватор:", "   код завершения архиватора - 0."}},
      {" --print --exit 2",
       {"Запускаем архиватор:", "   код завершения архиватора - 2.",
        "   последние строки вывода архиватора:", "   ARCHIVER OUTPUT", "   ARCHIVER ERROR"}},
      {" --exit 2", {"Запускаем архиватор:", "   код завершения архиватора - 2."}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    LogCapture capture;
    const ArchiverOutcome outcome = RunArchiver({stand_in + c.options, {}}, 0, capture.log);
    EXPECT_EQ(c.want, capture.Texts());
    const bool printed = c.options.find("--print") != std::string::npos;
    EXPECT_EQ(printed ? std::vector<std::string>({"ARCHIVER OUTPUT", "ARCHIVER ERROR"}) : std::vector<std::string>(),
              outcome.last_lines);
    // A later failure, such as a bundle that fails its check, logs them the same way.
    LogCapture later;
    LogArchiverOutput(outcome, later.log);
    EXPECT_EQ(printed ? std::vector<std::string>(
                            {"   последние строки вывода архиватора:", "   ARCHIVER OUTPUT", "   ARCHIVER ERROR"})
                      : std::vector<std::string>(),
              later.Texts());
  }
}

TEST(RunArchiver, StopsAnArchiverAtTheTimeLimit) {
  const std::string stand_in = STAND_IN_ARCHIVER;
  LogCapture capture;
  const ArchiverOutcome outcome = RunArchiver({stand_in + " --print --sleep 60", {}}, 1, capture.log);
  EXPECT_EQ(ArchiverOutcome::End::kTimedOut, outcome.end);
  EXPECT_EQ(124u, outcome.RunExitCode());
  EXPECT_EQ(std::vector<std::string>({"Запускаем архиватор:", "   архиватор не завершился за 1 сек. и остановлен.",
                                      "   последние строки вывода архиватора:", "   ARCHIVER OUTPUT",
                                      "   ARCHIVER ERROR"}),
            capture.Texts());
}

TEST(WriteRepackFlag, CreatesTheFlagWhereNoneStands) {
  TempDir dir;
  // A flag that stands already tells the mailer; what stands is never written.
  testing::WriteFile(dir / "repack.flg", std::string(100, 'x'));
  LogCapture capture;
  WriteRepackFlag(dir / "repack.flg", capture.log);
  WriteRepackFlag(dir / "new.flg", capture.log);
  WriteRepackFlag(dir / "missing/new.flg", capture.log);
  WriteRepackFlag("", capture.log);
  EXPECT_EQ(std::string(100, 'x'), ReadFile(dir / "repack.flg"));
  EXPECT_EQ("This flag greated Quillox.\r\n", ReadFile(dir / "new.flg"));
  EXPECT_FALSE(testing::Exists(dir / "missing"));
  EXPECT_EQ(std::vector<std::string>(4, "Создаем флаг для перепаковки почтовой очереди."),
            capture.Texts());
}

}  // namespace
}  // namespace quillox
