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
    EXPECT_EQ(c.want, RunArchiver({c.command, {}}, capture.log));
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
    EXPECT_EQ(std::nullopt, RunArchiver({command, {}}, capture.log));
    EXPECT_EQ(std::vector<std::string>({"Запускаем архиватор:", "   ошибка запуска архиватора.",
                                        "   " + command, "Aварийное завершение работы."}),
              capture.Texts());
  }
}

TEST(WriteRepackFlag, CreatesTheFlagAnew) {
  TempDir dir;
  testing::WriteFile(dir / "repack.flg", std::string(100, 'x'));
  LogCapture capture;
  WriteRepackFlag(dir / "repack.flg", capture.log);
  WriteRepackFlag(dir / "new.flg", capture.log);
  WriteRepackFlag(dir / "missing/new.flg", capture.log);
  WriteRepackFlag("", capture.log);
  EXPECT_EQ("This flag greated Quillox.\r\n", ReadFile(dir / "repack.flg"));
  EXPECT_EQ("This flag greated Quillox.\r\n", ReadFile(dir / "new.flg"));
  EXPECT_FALSE(testing::Exists(dir / "missing"));
  EXPECT_EQ(std::vector<std::string>(4, "Создаем флаг для перепаковки почтовой очереди."),
            capture.Texts());
}

}  // namespace
}  // namespace quillox
