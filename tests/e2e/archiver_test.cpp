// The archiver as the run starts it, and what it leaves for the tosser and the mailer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/text.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

// Waits, at most half a minute, for a file that a process writes whole.
// The log's texts after its "Запускаем архиватор:" line.
std::vector<std::string> AfterTheStart(const std::vector<std::string>& lines) {
  const auto start = std::find(lines.begin(), lines.end(), "Запускаем архиватор:");
  return start == lines.end() ? std::vector<std::string>() : std::vector<std::string>(start + 1, lines.end());
}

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
    return ShortPath(run_ / ("boxes/" + filebox)) +
           NativePath("/.quillox-PID.XXXXXXXXXXXX/" + name);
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
  // Whatever an archiver that succeeds prints is neither shown nor logged.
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
  const std::string private_dir = filebox + "/.quillox-PID.XXXXXXXXXXXX/";
  EXPECT_EQ(private_dir, words[2].substr(0, private_dir.size()));
  EXPECT_EQ(packet_, words[3]);
  // 7-Zip made its bundle inside that filebox, published under its name, and nothing beside it.
  EXPECT_EQ("PK", ReadFile(filebox + "/" + words[2].substr(private_dir.size())).substr(0, 2));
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

// A flag that stands tells the mailer already: the run writes into no file it did not make.
TEST_F(ArchiverRun, AFlagThatStandsIsLeftAsItIs) {
  WriteFile(run_ / "repack.flg", std::string(500, 'x'));
  Config(run_.StandIn());
  EXPECT_EQ(0, Run(packet_).exit_code);
  EXPECT_EQ(std::string(500, 'x'), ReadFile(run_ / "repack.flg"));
  EXPECT_EQ("Создаем флаг для перепаковки почтовой очереди.", LastLines(3)[0]);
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

TEST_F(ArchiverRun, TimeLimitStopsTheArchiverAndAllItStarted) {
  // A child that ignores SIGTERM and holds the output open; an archiver that ignores it itself.
  for (const char* stubborn : {"", " --ignore-term"}) {
    SCOPED_TRACE(stubborn);
    for (const char* name : {"pids", "child", "quillox.log"}) std::filesystem::remove(run_ / name);
    Config(run_.StandIn("--pids " + (run_ / "pids") + " --stubborn " + (run_ / "child") + stubborn +
                        " --print --sleep 60"),
           "ArcTimeout=1\n");
    options_.fake_time.clear();
    const ProcessResult result = Run(packet_);
    EXPECT_EQ(124, result.exit_code);
    EXPECT_EQ(std::vector<std::string>({"   архиватор не завершился за 1 сек. и остановлен.",
                                        "   последние строки вывода архиватора:", "   ARCHIVER OUTPUT",
                                        "   ARCHIVER ERROR", "Aварийное завершение работы.",
                                        "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
              AfterTheStart(run_.Log()));
    ASSERT_TRUE(Exists(run_ / "pids"));
    ASSERT_TRUE(Exists(run_ / "child"));
    EXPECT_TRUE(ProcessGone(NumberIn(run_ / "pids")));
    EXPECT_TRUE(ProcessGone(NumberIn(run_ / "child")));
    // The tosser keeps its packets; nothing tells the mailer of a bundle.
    EXPECT_TRUE(Exists(packet_));
    EXPECT_FALSE(Exists(run_ / "repack.flg"));
    EXPECT_FALSE(Exists(Bundle("1241FFCC.WE0")));
  }
}

TEST_F(ArchiverRun, TimeLimitFromGeneralAndItsLink) {
  const struct {
    const char* general;
    const char* link;
    int want;
  } kCases[] = {
      {"ArcTimeout=1\n", "", 124},
      {"ArcTimeout=1\n", "ArcTimeout=0\n", 0},   // the link's own: no limit
      {"", "ArcTimeout=1\n", 124},
      {"ArcTimeout=1\n", "ArcTimeout=-5\n", 0},  // below 0: no limit
      {"ArcTimeout=5\n", "", 0},                 // under its limit, it lives to the end
  };
  options_.fake_time.clear();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.general) + c.link);
    run_.Config(std::string("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n") +
                c.general + "[compress]\nPKZIP=" + run_.StandIn("--sleep 2") + "\n[2:463/*.*]\n" + c.link);
    EXPECT_EQ(c.want, Run(packet_).exit_code);
  }
}

TEST_F(ArchiverRun, StopSignalEndsTheArchiverAndTheRun) {
  if (!kPosix) GTEST_SKIP() << "signals are a POSIX thing";
  const struct {
    int signal_number;
    bool stubborn_child;
  } kCases[] = {{15, true}, {2, false}, {1, false}};  // SIGTERM, SIGINT, SIGHUP
  options_.fake_time.clear();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.signal_number);
    for (const char* name : {"pids", "child", "quillox.log", "repack.flg"}) std::filesystem::remove(run_ / name);
    // The pids are written last: once they are there, everything runs.
    Config(run_.StandIn((c.stubborn_child ? "--stubborn " + (run_ / "child") + " " : std::string()) +
                        "--pids " + (run_ / "pids") + " --sleep 60"));
    auto run = std::async(std::launch::async, [this] { return Run(packet_); });
    const bool started = WaitForFile(run_ / "pids");
    // The stand-in's parent is quillox itself.
    if (started) SendSignal(NumberIn(run_ / "pids", 1), c.signal_number);
    const ProcessResult result = run.get();
    ASSERT_TRUE(started);
    EXPECT_EQ(128 + c.signal_number, result.exit_code);
    EXPECT_EQ(std::vector<std::string>(
                  {"   получен сигнал " + std::to_string(c.signal_number) + ", архиватор остановлен.",
                   "Aварийное завершение работы.", "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
              AfterTheStart(run_.Log()));
    EXPECT_TRUE(ProcessGone(NumberIn(run_ / "pids")));
    if (c.stubborn_child) {
      EXPECT_TRUE(ProcessGone(NumberIn(run_ / "child")));
    }
    EXPECT_FALSE(Exists(run_ / "repack.flg"));
  }
}

// A child that leaves the archiver's session and group is stopped with the
// rest: SIGTERM first, then, past the grace it ignored, SIGKILL.
TEST_F(ArchiverRun, StopsReachWhatLeftTheArchiversSession) {
  if (!kPosix) GTEST_SKIP() << "sessions are a POSIX thing; the job holds them all under Windows";
  const struct {
    const char* label;
    int signal_number;  // 0: the time limit stops it
    int want;
  } kCases[] = {{"the time limit", 0, 124}, {"SIGTERM to the run", 15, 143}};
  options_.fake_time.clear();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"pids", "escaper", "escaper.signals"}) std::filesystem::remove(run_ / name);
    Config(run_.StandIn("--escaper " + (run_ / "escaper") + " --pids " + (run_ / "pids") + " --sleep 60"),
           c.signal_number == 0 ? "ArcTimeout=1\n" : "");
    auto run = std::async(std::launch::async, [this] { return Run(packet_); });
    const bool started = WaitForFile(run_ / "pids");
    if (started && c.signal_number != 0) SendSignal(NumberIn(run_ / "pids", 1), c.signal_number);
    const ProcessResult result = run.get();
    ASSERT_TRUE(started);
    EXPECT_EQ(c.want, result.exit_code);
    EXPECT_TRUE(ProcessGone(NumberIn(run_ / "pids")));
    EXPECT_TRUE(ProcessGone(NumberIn(run_ / "escaper")));
    EXPECT_EQ("TERM\n", ReadFile(run_ / "escaper.signals"));
  }
}

TEST_F(ArchiverRun, KilledRunTakesTheArchiverAlong) {
  Config(run_.StandIn("--stubborn " + (run_ / "child") + " --pids " + (run_ / "pids") + " --sleep 60"));
  options_.fake_time.clear();
  auto run = std::async(std::launch::async, [this] { return Run(packet_); });
  const bool started = WaitForFile(run_ / "pids");
  // As a tosser ends a run that takes too long: the job's last handle goes with it.
  if (started) SendSignal(NumberIn(run_ / "pids", 1), 9);
  const ProcessResult result = run.get();
  ASSERT_TRUE(started);
  EXPECT_EQ(128 + 9, result.exit_code);
  // Under Windows the job ends all it holds; on POSIX the archiver goes with its parent.
  for (const char* name : {"pids", "child"}) {
    if (kPosix && std::string(name) == "child") {
      SendSignal(NumberIn(run_ / name), 9);
      continue;
    }
    const long pid = NumberIn(run_ / name);
    // The system ends a job's processes as its last handle closes, not before it returns.
    for (int waited = 0; waited < 10000 && !ProcessGone(pid); waited += 10) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(ProcessGone(pid)) << name;
  }
}

TEST_F(ArchiverRun, FailingArchiverLeavesItsLastLinesInTheLog) {
  // What the archiver says in the locale's character set, UTF-8 here.
  const std::string words = "Ошибка: нет места на диске";
  const auto hex = [](const std::string& bytes) {
    std::string pairs;
    for (const char c : bytes) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned char>(c));
      pairs += pair;
    }
    return pairs;
  };
  const struct {
    const char* setting;
    bool utf8_log;
  } kCases[] = {{"", false}, {"LogCharset=UTF-8\n", true}};
  options_.locale = kPosix ? "C.UTF-8" : "C";
  // Seven lines, the last five logged, one of them too long for the log.
  std::string said = "--say " + hex("line1") + " --say " + hex("line2") + " --print --say " + hex("line3") +
                     " --say " + hex(std::string(300, 'w'));
  std::vector<std::string> want = {"   код завершения архиватора - 7.", "   последние строки вывода архиватора:"};
  if (kPosix) {
    said += " --say " + hex(words);
    want.insert(want.end(), {"   ARCHIVER OUTPUT", "   ARCHIVER ERROR", "   line3",
                             "   " + std::string(200, 'w'), "   " + words});
  } else {
    want.insert(want.end(), {"   line2", "   ARCHIVER OUTPUT", "   ARCHIVER ERROR", "   line3",
                             "   " + std::string(200, 'w')});
  }
  want.insert(want.end(), {"Aварийное завершение работы.", "Quillox  v1.3b/w32. Закрытие лога. ", ""});
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove(run_ / "quillox.log");
    run_.Config(std::string("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n") + c.setting +
                "[compress]\nPKZIP=" + run_.StandIn(said + " --exit 7") + "\n[2:463/*.*]\n");
    EXPECT_EQ(7, Run(packet_).exit_code);
    const std::string log = ReadFile(run_ / "quillox.log");
    // The log's texts, read in the character set it was written in.
    EXPECT_EQ(want, AfterTheStart(LogTexts(c.utf8_log ? Cp866(log) : log)));
  }
}

TEST_F(ArchiverRun, RunEndsWhenTheArchiverDoesThoughItsChildHoldsTheOutput) {
  Config(run_.StandIn("--stubborn " + (run_ / "child") + " --print --exit 3"));
  options_.fake_time.clear();
  EXPECT_EQ(3, Run(packet_).exit_code);
  ASSERT_TRUE(Exists(run_ / "child"));
  // The run has ended while the child, which holds the pipe, lives on.
  const long child = NumberIn(run_ / "child");
  EXPECT_FALSE(ProcessGone(child));
  EXPECT_EQ(std::vector<std::string>({"   код завершения архиватора - 3.", "   последние строки вывода архиватора:",
                                      "   ARCHIVER OUTPUT", "   ARCHIVER ERROR", "Aварийное завершение работы.",
                                      "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
            AfterTheStart(run_.Log()));
  if (kPosix) SendSignal(child, 9);  // SIGKILL
}

TEST_F(ArchiverRun, ScriptWithoutAnInterpreterLineRunsThroughTheShell) {
  if (!kPosix) GTEST_SKIP() << "a Windows program is never a script";
  const std::string script = run_ / "pack";
  WriteFile(script, "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/script-words\"\nexit 4\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  Config(script + " a -tzip");
  EXPECT_EQ(4, Run(packet_).exit_code);
  EXPECT_EQ("a\n-tzip\n" + ArchiverBundle("1241FFCC.WE0") + "\n" + packet_ + "\n", WithoutPid(ReadFile(run_ / "script-words")));
}

}  // namespace
}  // namespace quillox::testing
