// The command line and the console, as a tosser sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

const char kUsage[] =
    "\n"
    "   quillox.exe bundlename [@]listname\n"
    "                    │      │   └─ имя файла-спиcка пакуемых пакетов\n"
    "                    │      │      или имя пакуемого пакета.\n"
    "                    │      └───── символ для архиватора.\n"
    "                    └──────────── имя создаваемого бандла.\n";

class CommandLineRun : public ::testing::Test {
 protected:
  CommandLineRun() {
    run_.Config("[general]\nLogFile=quillox.log\n[compress]\nPKZIP=" + run_.StandIn() + "\n");
    run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
    std::filesystem::create_directory(run_ / "dir.pkt");
  }
  RunDir run_;
};

TEST_F(CommandLineRun, UnusableCommandLinesGetTheUsageText) {
  const std::vector<std::vector<std::string>> kCases = {
      {},
      {"00000000.WE0"},
      {"00000000.WE0", "a.pkt", "extra"},
      {"00000000.WE0", "@missing.lst"},
      {"00000000.WE0", "missing.pkt"},
      {"00000000.WE0", "dir.pkt"},
      {"00000000.WE0", "@dir.pkt"},
      {"00000000.WE0", "@"},
      {"00000000.WE0", ""},
      {"", "a.pkt"},
      {"", ""},
  };
  for (const auto& arguments : kCases) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProcessResult result = run_.Run(arguments);
    EXPECT_EQ(255, result.exit_code);
    EXPECT_EQ(Cp866Banner() + Cp866(kUsage), result.output);
  }
  EXPECT_FALSE(Exists(run_ / "quillox.log"));
  EXPECT_FALSE(Exists(run_ / "words"));
}

TEST_F(CommandLineRun, EmptyArgumentsAreNotCounted) {
  const ProcessResult result = run_.Run({"00000000.WE0", "", "a.pkt"});
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
}

TEST_F(CommandLineRun, UsableWithAListWhosePacketsAreMissing) {
  WriteFile(run_ / "out.lst", "/nowhere/x.pkt\n");
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "@out.lst"}).exit_code);
}

TEST_F(CommandLineRun, Utf8ConsoleGetsUtf8) {
  if (!kPosix) GTEST_SKIP() << "a Windows console takes UTF-16 text, whatever the locale";
  RunOptions options;
  options.locale = "C.UTF-8";
  const ProcessResult result = run_.Run({"00000000.WE0"}, options);
  EXPECT_EQ(255, result.exit_code);
  EXPECT_EQ(Utf8FromCp866(Cp866Banner()) + kUsage, result.output);
}

TEST_F(CommandLineRun, ClosedStandardOutputDoesNotEndTheRun) {
  if (!kPosix) GTEST_SKIP() << "SIGPIPE is a POSIX signal";
  // The shell closes the pipe's reading end before the run writes to it.
  const ProcessResult result = RunProcess(
      {"sh", "-c", "exec 3>&1; { sleep 0.2; \"$0\" 00000000.WE0 a.pkt; echo rc=$? >&3; } | true",
       run_ / "quillox"},
      {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
  EXPECT_EQ("rc=0\n", result.output);
  EXPECT_EQ(1u, run_.Calls().size());
}

TEST_F(CommandLineRun, ClosedStandardDescriptorsKeepTheConsoleOutOfTheLog) {
  if (!kPosix) GTEST_SKIP() << "a closed Windows handle is tested in platform/win32";
  for (const char* closing : {"<&-", ">&-", "2>&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closing);
    std::filesystem::remove(run_ / "quillox.log");
    const ProcessResult result =
        RunProcess({"sh", "-c", std::string("exec \"$0\" 00000000.WE0 a.pkt ") + closing,
                    run_ / "quillox"},
                   {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
    EXPECT_EQ(0, result.exit_code);
    const std::vector<std::string> lines = Utf8Lines(ReadFile(run_ / "quillox.log"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Quillox  v1.3b/w32. Открытие лога. ", LogTexts(ReadFile(run_ / "quillox.log"))[0]);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_TRUE(MatchesPattern(lines[i], "99/99 99:99:99 ")) << lines[i];
    }
    EXPECT_EQ("", lines.back());
  }
  EXPECT_EQ(4u, run_.Calls().size());
}

}  // namespace
}  // namespace quillox::testing
