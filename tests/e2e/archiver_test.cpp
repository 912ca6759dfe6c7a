// The archiver as the run starts it, and what it leaves for the tosser and the mailer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class ArchiverRun : public ::testing::Test {
 protected:
  ArchiverRun() {
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    WriteFile(run_ / "out.lst", packet_ + "\r\n");
    std::filesystem::create_directory(run_ / "boxes");
    options_.fake_time = "2000-10-18 12:00:00";
  }
  void Config(const std::string& arc_command, const std::string& link = "") {
    run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
                "DefaultRepackFlag=@DIR/repack.flg\n[compress]\nPKZIP=" +
                arc_command + "\n[2:463/*.*]\n" + link);
  }
  ProcessResult Run(const std::string& argument2) {
    return run_.Run({"/out/00000000.WE0", argument2}, options_);
  }
  std::vector<std::string> LastLines(size_t count) {
    const std::vector<std::string> lines = run_.Log();
    if (lines.size() < count) return lines;
    return std::vector<std::string>(lines.end() - count, lines.end());
  }
  std::string Bundle(const std::string& name) { return run_ / ("boxes/2.463.52.0/" + name); }
  // The bundle's path as the archiver receives it: its filebox in short form,
  // and the bundle's private name there.
  std::string ArchiverBundle(const std::string& name, const std::string& filebox = "2.463.52.0") {
    return ShortPath(run_ / ("boxes/" + filebox)) + NativePath("/.quillox-PID." + name);
  }

  RunDir run_;
  std::string packet_;
  RunOptions options_;
};

TEST_F(ArchiverRun, ReceivesTheBundleAndTheList) {
  Config(run_.StandIn("--print"));
  const ProcessResult result = Run("@" + (run_ / "out.lst"));
  EXPECT_EQ(0, result.exit_code);
  ASSERT_EQ(1u, run_.Calls().size());
  EXPECT_EQ(std::vector<std::string>({"--record", run_ / "words", "--print",
                                      ArchiverBundle("1241FFCC.WE0"), "@" + (run_ / "out.lst")}),
            run_.Calls()[0]);
  // Whatever the archiver prints is neither shown nor logged.
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
}

TEST_F(ArchiverRun, ReceivesASinglePacket) {
  Config(run_.StandIn());
  EXPECT_EQ(0, Run(packet_).exit_code);
  ASSERT_EQ(1u, run_.Calls().size());
  EXPECT_EQ(std::vector<std::string>({"--record", run_ / "words", ArchiverBundle("1241FFCC.WE0"), packet_}),
            run_.Calls()[0]);
}

TEST_F(ArchiverRun, ProgramPathWithBlanksInQuotes) {
  std::filesystem::create_directory(run_ / "my tools");
  const std::string program = run_ / Executable("my tools/stand in");
  std::filesystem::copy_file(run_ / Executable("stand-in"), program);
  Config("\"" + program + "\" --record " + (run_ / "words"));
  EXPECT_EQ(0, Run(packet_).exit_code);
  EXPECT_EQ(1u, run_.Calls().size());
}

TEST_F(ArchiverRun, QuotesAndBlanksStayInTheirWords) {
  const std::string blank = run_.Packet("netmail-to-2.463.52.0.pkt", "a b.pkt");
  WriteFile(run_ / "my list.lst", packet_ + "\r\n");
  std::vector<std::string> arguments = {blank, "@" + (run_ / "my list.lst")};
  // No Windows file name holds a quote.
  if (kPosix) {
    // Another link's packet under the name that a quote taken for quoting would leave.
    arguments.push_back(run_.Packet("netmail-to-2.463.52.0.pkt", "\"a\".pkt"));
    run_.HeaderPacket("a.pkt", 2, 5020, 1, 0);
  }
  Config(run_.StandIn());
  for (const std::string& argument2 : arguments) {
    SCOPED_TRACE(argument2);
    EXPECT_EQ(0, Run(argument2).exit_code);
    EXPECT_EQ(std::vector<std::string>({"--record", run_ / "words", ArchiverBundle("1241FFCC.WE0"), argument2}),
              run_.Calls().back());
  }
}

TEST_F(ArchiverRun, ProgramDirectoryWithABlankKeepsTheDefaultFileboxOneWord) {
  if (!kPosix) GTEST_SKIP() << "a Windows program gets the filebox's short form";
  const std::string program_dir = run_ / "Fido Node";
  std::filesystem::create_directory(program_dir);
  std::filesystem::copy_file(run_ / "quillox", program_dir + "/quillox");
  for (const std::string& arc : {run_.StandIn(), std::string("7zz a -tzip -bd -y")}) {
    SCOPED_TRACE(arc);
    std::filesystem::remove_all(program_dir + "/2.463.52.0");
    WriteFile(program_dir + "/Quillox.cfg", "[general]\nDefaultARC=A\n[compress]\nA=" + arc + "\n");
    const ProcessResult result = RunProcess({program_dir + "/quillox", "00000000.WE0", packet_},
                                            {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
    EXPECT_EQ(0, result.exit_code);
  }
  const std::string filebox = program_dir + "/2.463.52.0";
  ASSERT_EQ(1u, run_.Calls().size());
  const std::vector<std::string> words = run_.Calls()[0];
  ASSERT_EQ(4u, words.size());
  EXPECT_EQ(filebox + "/.quillox-PID.", words[2].substr(0, filebox.size() + 14));
  EXPECT_EQ(packet_, words[3]);
  // 7-Zip made its bundle inside that filebox, published under its name, and nothing beside it.
  EXPECT_EQ("PK", ReadFile(filebox + "/" + words[2].substr(filebox.size() + 14)).substr(0, 2));
  EXPECT_FALSE(Exists(run_ / "Fido.zip"));
  EXPECT_FALSE(Exists(run_ / "Fido"));
}

TEST_F(ArchiverRun, ExitCodesPassOn) {
  struct Case {
    const char* options;
    int want;
  };
  std::vector<Case> cases = {{"", 0}, {"--exit 3", 3}, {"--exit 255", 255}};
  // A signal counts as 128 + N; a Windows exit code keeps all its 32 bits.
  cases.push_back(kPosix ? Case{"--signal 9", 137} : Case{"--exit 4294967295", -1});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    std::filesystem::remove(run_ / "repack.flg");
    Config(run_.StandIn(c.options));
    EXPECT_EQ(c.want, Run(packet_).exit_code);
    EXPECT_EQ(c.want == 0, Exists(run_ / "repack.flg"));
    std::vector<std::string> want = {"Запускаем архиватор:",
                                     "   код завершения архиватора - " + std::to_string(c.want) + "."};
    want.push_back(c.want == 0 ? "Создаем флаг для перепаковки почтовой очереди."
                               : "Aварийное завершение работы.");
    want.push_back("Quillox  v1.3b/w32. Закрытие лога. ");
    want.push_back("");
    EXPECT_EQ(want, LastLines(5));
  }
}

TEST_F(ArchiverRun, ArchiverThatCannotStart) {
  const std::string missing = run_ / "no-such-archiver";
  for (const std::string& command : {missing + " -a", run_ / "boxes", std::string("")}) {
    SCOPED_TRACE(command);
    std::filesystem::remove(run_ / "quillox.log");
    Config(command);
    EXPECT_EQ(255, Run(packet_).exit_code);
    const std::string full = command + " " + ArchiverBundle("1241FFCC.WE0") + " " + packet_;
    std::vector<std::string> lines = LastLines(6);
    for (std::string& line : lines) line = WithoutPid(line);
    EXPECT_EQ(std::vector<std::string>({"Запускаем архиватор:", "   ошибка запуска архиватора.",
                                        "   " + full, "Aварийное завершение работы.",
                                        "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
              lines);
    EXPECT_FALSE(Exists(run_ / "repack.flg"));
  }
}

TEST_F(ArchiverRun, RepackFlag) {
  const struct {
    std::string repackflag;
    std::string flag_file;  // empty when no file must appear
  } kCases[] = {
      {"@DIR/repack.flg", run_ / "repack.flg"},
      {"no flag", ""},
      {"No Flag", run_ / "No Flag"},  // a file name, in the current directory
      {"@DIR/missing/repack.flg", ""},
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.repackflag);
    for (const char* name : {"repack.flg", "No Flag"}) std::filesystem::remove(run_ / name);
    WriteFile(run_ / "repack.flg.old", "");
    Config(run_.StandIn(), "repackflag=" + c.repackflag + "\n");
    EXPECT_EQ(0, Run(packet_).exit_code);
    if (!c.flag_file.empty()) {
      EXPECT_EQ("This flag greated Quillox.\r\n", ReadFile(c.flag_file));
    }
    EXPECT_EQ(c.flag_file == run_ / "repack.flg", Exists(run_ / "repack.flg"));
    EXPECT_EQ(c.flag_file == run_ / "No Flag", Exists(run_ / "No Flag"));
    EXPECT_FALSE(Exists(run_ / "missing"));
    const bool logged = LastLines(3)[0] == "Создаем флаг для перепаковки почтовой очереди.";
    EXPECT_EQ(c.repackflag != "no flag", logged);
  }
}

TEST_F(ArchiverRun, ExistingFlagIsReplaced) {
  WriteFile(run_ / "repack.flg", std::string(500, 'x'));
  Config(run_.StandIn());
  EXPECT_EQ(0, Run(packet_).exit_code);
  EXPECT_EQ("This flag greated Quillox.\r\n", ReadFile(run_ / "repack.flg"));
}

TEST_F(ArchiverRun, HostileWordsReachTheArchiverAsPlainWords) {
  // No Windows file name holds "*"; "&" is what cmd.exe would act on there.
  const std::string wild = kPosix ? "*" : "&";
  const std::string list = run_ / ("l;$(touch pwned)" + wild + ".lst");
  WriteFile(list, "/out/a; touch pwned2 | $(touch pwned3) `touch pwned4` *.pkt\r\n");
  const std::string packet = run_ / ("p `touch pwned5`;" + wild + ".pkt");
  std::filesystem::copy_file(packet_, packet);
  Config(run_.StandIn());
  EXPECT_EQ(0, Run("@" + list).exit_code);
  EXPECT_EQ(0, Run(packet).exit_code);
  ASSERT_EQ(2u, run_.Calls().size());
  const std::string words = run_ / "words";
  // Argument 2 is one word on both systems: Windows quotes it in the command line.
  EXPECT_EQ(std::vector<std::string>(
                {"--record", words, ArchiverBundle("12400000.WE0", "0.0.0.0"), "@" + list}),
            run_.Calls()[0]);
  EXPECT_EQ(std::vector<std::string>({"--record", words, ArchiverBundle("1241FFCC.WE0"), packet}),
            run_.Calls()[1]);
  for (const char* name : {"pwned", "pwned2", "pwned3", "pwned4", "pwned5"}) {
    EXPECT_FALSE(Exists(run_ / name));
  }
}

TEST_F(ArchiverRun, BundlesRollOverBySize) {
  Config(run_.StandIn("--grow 1000"), "ARCsize=1\n");
  for (int call = 0; call < 3; ++call) EXPECT_EQ(0, Run(packet_).exit_code);
  EXPECT_EQ(1000u, std::filesystem::file_size(Bundle("1241FFCC.WE0")));
  EXPECT_EQ(1000u, std::filesystem::file_size(Bundle("1241FFCC.WE1")));
  EXPECT_EQ(1000u, std::filesystem::file_size(Bundle("1241FFCC.WE2")));
}

TEST_F(ArchiverRun, InheritsNoFileAndTheCallersSignals) {
  if (!kPosix) GTEST_SKIP() << "descriptors and signals of a POSIX caller";
  Config(run_.StandIn("--inherited"));
  const std::string run = "exec 5<\"$0\" 7>>\"$0\"; exec ./quillox 00000000.WE0 \"$1\"";
  const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
  EXPECT_EQ(0, RunProcess({"sh", "-c", run, packet_, packet_}, env, run_.path()).exit_code);
  const std::string ignoring = "trap '' PIPE; " + run;
  EXPECT_EQ(0, RunProcess({"sh", "-c", ignoring, packet_, packet_}, env, run_.path()).exit_code);
  const auto calls = run_.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("SIGPIPE default", calls[0].back());
  EXPECT_EQ("SIGPIPE ignored", calls[1].back());
  for (const auto& words : calls) {
    for (const std::string& word : words) EXPECT_NE(0u, word.rfind("open: ", 0)) << word;
  }
}

TEST_F(ArchiverRun, CallerIgnoringChildSignalsStillGetsTheExitCode) {
  if (!kPosix) GTEST_SKIP() << "SIGCHLD is a POSIX signal";
  Config(run_.StandIn("--exit 3"));
  const ProcessResult result =
      RunProcess({"perl", "-e", "$SIG{CHLD} = 'IGNORE'; exec @ARGV", "./quillox", "00000000.WE0", packet_},
                 {"PATH=/usr/bin:/bin", "LC_ALL=C"}, run_.path());
  EXPECT_EQ(3, result.exit_code);
  EXPECT_EQ("   код завершения архиватора - 3.", LastLines(4)[0]);
}

TEST_F(ArchiverRun, ChildLeftBehindDoesNotHoldTheRun) {
  Config(run_.StandIn("--child"));
  // faketime itself waits for every process that took its clock, so the real clock here.
  options_.fake_time.clear();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Run(packet_).exit_code);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace quillox::testing
