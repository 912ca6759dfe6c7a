// What only the Windows build meets: its command line as one string, a
// program folder that the ANSI code page cannot name, and the release zip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/text.h"
#include "publish/zip_directory.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class WindowsRun : public ::testing::Test {
 protected:
  WindowsRun() {
    std::filesystem::create_directory(run_ / "boxes");
    std::filesystem::create_directory(run_ / "OUT DIR");
    const std::string general =
        "[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n";
    run_.Config(general + "[compress]\nPKZIP=" + run_.StandIn() + "\n");
  }
  // The words that reached the archiver after the bundle: argument 2 as the run received it.
  std::string ArchiverArgument2() {
    const auto calls = run_.Calls();
    if (calls.size() != 1 || calls[0].size() < 4) return "no call";
    std::string words;
    for (size_t i = 3; i < calls[0].size(); ++i) words += (i > 3 ? " " : "") + calls[0][i];
    return words;
  }
  RunDir run_;
};

TEST_F(WindowsRun, BackslashBeforeAQuoteStaysABackslash) {
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "OUT DIR/0000aaaa.pkt");
  WriteFile(run_ / "OUT DIR/PKTLIST.LST", packet + "\r\n");
  const std::string program = "\"" + (run_ / "quillox.exe") + "\" 00000000.WE0 ";
  const struct {
    std::string argument2;  // as the tosser writes it
    std::string want;       // as the run hands it on
  } kCases[] = {
      // @"%OUTDIR%"PKTLIST.LST with OUTDIR ending in a backslash
      {"\"@" + (run_ / "OUT DIR") + "\\\"PKTLIST.LST", "@" + (run_ / "OUT DIR/PKTLIST.LST")},
      {"\"" + (run_ / "OUT DIR") + "\\\\\"0000aaaa.pkt", (run_ / "OUT DIR") + "\\\\0000aaaa.pkt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument2);
    std::filesystem::remove(run_ / "words");
    const ProcessResult result = run_.RunLine(program + c.argument2);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
    EXPECT_EQ(c.want, ArchiverArgument2());
  }
}

TEST_F(WindowsRun, Argument2WithABlankIsOneWordOfTheArchiversCommandLine) {
  // Quoted as the archiver's C runtime splits it; the run log's line and the
  // dry run show the command line as the run starts it.
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "OUT DIR/0000aaaa.pkt");
  WriteFile(run_ / "OUT DIR/PKT LIST.LST", packet + "\r\n");
  std::filesystem::create_directory(run_ / "boxes/2.463.52.0");
  // Built aside under its private name, the run's process id in it.
  const std::string bundle =
      ShortPath(run_ / "boxes/2.463.52.0") + "\\.quillox-PID.XXXXXXXXXXXX\\1241FFCC.WE0";
  RunOptions options;
  options.fake_time = "2000-10-18 12:00:00";
  for (const std::string& argument2 : {packet, "@" + (run_ / "OUT DIR/PKT LIST.LST")}) {
    SCOPED_TRACE(argument2);
    std::filesystem::remove(run_ / "words");
    EXPECT_EQ(0, run_.Run({"00000000.WE0", argument2}, options).exit_code);
    const auto calls = run_.Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(argument2, calls[0].back());
    EXPECT_EQ(bundle, calls[0][calls[0].size() - 2]);

    const std::string line = run_.StandIn() + " " + bundle + " \"" + argument2 + "\"";
    const ProcessResult check = run_.Check({argument2, "00000000.WE0"}, options);
    EXPECT_NE(std::string::npos, WithoutPid(check.output).find("Archiver words:\n  " + line + "\n"))
        << check.output;
  }
  // A command line that cannot be started is logged as it was tried.
  run_.Config(
      "[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\n"
      "PKZIP=@DIR/missing.exe a\n");
  std::filesystem::remove(run_ / "quillox.log");
  EXPECT_EQ(255, run_.Run({"00000000.WE0", packet}, options).exit_code);
  const std::vector<std::string> lines = run_.Log();
  const std::string tried = "   " + (run_ / "missing.exe") + " a " + bundle + " \"" + packet + "\"";
  EXPECT_NE(lines.end(), std::find_if(lines.begin(), lines.end(),
                                      [&tried](const std::string& line) { return WithoutPid(line) == tried; }));
}

TEST_F(WindowsRun, ProgramFolderOutsideTheAnsiCodePage) {
  // ctest runs this test under C.UTF-8, whose ANSI code page (1252) has no
  // Cyrillic letters (tests/test_properties.cmake).
  const std::filesystem::path folder = std::filesystem::u8path(run_.path() + "\\Почта");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(run_ / "quillox.exe", folder / "quillox.exe");
  std::filesystem::rename(run_ / "Quillox.cfg", folder / "Quillox.cfg");
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
  RunOptions options;
  options.locale = "C.UTF-8";
  // Started through CreateProcessW, as Explorer or a Unicode tosser starts it.
  const ProcessResult result = run_.RunLine(
      "\"" + (folder / "quillox.exe").u8string() + "\" 00000000.WE0 " + packet, options);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
  EXPECT_EQ(1u, run_.Calls().size());
  std::ifstream log(folder / "quillox.log", std::ios::binary);
  std::string line;
  EXPECT_TRUE(std::getline(log, line));
  EXPECT_TRUE(MatchesPattern(line, "99/99 99:99:99 Quillox  v1.3b/w32. ")) << line;
}

// The first number in a file, 0 for none, once the file is there.
long NumberIn(const std::string& path) {
  for (int waited = 0; waited < 10000 && !Exists(path); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::atol(ReadFile(path).c_str());
}

TEST_F(WindowsRun, TheArchiverInheritsOnlyItsStandardHandles) {
  // A handle that the tosser left inheritable reaches the run; neither the
  // archiver nor what it leaves running holds it, as they would hold a
  // tosser's pipe open, and the tosser waiting for its end.
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
  run_.Config(
      "[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\n"
      "PKZIP=" +
      run_.StandIn("--stubborn " + (run_ / "child")) + "\n");
  const intptr_t mark = OpenInheritableMark(run_ / "mark.inh");
  const ProcessResult result = run_.Run({"00000000.WE0", packet});
  CloseMark(mark);
  EXPECT_EQ(0, result.exit_code);
  const long child = NumberIn(run_ / "child");
  ASSERT_NE(0, child);
  EXPECT_FALSE(ProcessGone(child));  // the archiver's child lives on
  std::error_code error;
  EXPECT_TRUE(std::filesystem::remove(run_ / "mark.inh", error)) << error.message();
  SendSignal(child, 9);
  for (int waited = 0; waited < 10000 && !ProcessGone(child); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(WindowsRun, ARunKilledOutrightLeavesItsLines) {
  // As a tosser ends a run that takes too long: what the run logged up to
  // the archiver's start is in the log, for the sysop to see where it ended.
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
  run_.Config(
      "[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\n"
      "PKZIP=" +
      run_.StandIn("--pids " + (run_ / "pids") + " --sleep 60") + "\n");
  RunOptions options;
  options.fake_time = "2000-10-18 12:00:00";
  auto run = std::async(std::launch::async, [&] {
    return run_.Run({"00000000.WE0", packet}, options);
  });
  NumberIn(run_ / "pids");
  long archiver = 0;
  long quillox = 0;
  std::istringstream(ReadFile(run_ / "pids")) >> archiver >> quillox;
  if (quillox != 0) SendSignal(quillox, 9);
  const ProcessResult result = run.get();
  ASSERT_NE(0, quillox);
  EXPECT_EQ(128 + 9, result.exit_code);
  const std::vector<std::string> lines = run_.Log();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Генерируем имя бандла для 2:463/52.0 -> 1241FFCC.WE0", lines[lines.size() - 2]);
  EXPECT_EQ("Запускаем архиватор:", lines.back());
  for (int waited = 0; waited < 10000 && !ProcessGone(archiver); waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(WindowsRun, NoLogIsWrittenThroughALinkAtItsName) {
  // As an administrator's run meets what another user put at a log's name
  // in a directory that user may write: a link to a file of the system's.
  const std::string kLinkRefused = "на его месте символическая ссылка, по ней не пишем.";
  const std::string system_file = run_ / "system.ini";
  WriteFile(system_file, "[boot]\r\n");
  std::error_code made;
  std::filesystem::create_symlink(system_file, run_ / "probe.lnk", made);
  if (made || !std::filesystem::is_symlink(run_ / "probe.lnk")) {
    GTEST_SKIP() << "Wine makes no symbolic links (CreateSymbolicLink only reports success)";
  }
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
  run_.Config(
      "[general]\nLogFile=quillox.log\nDeleteLogFile=deleted.log\n"
      "DefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" +
      run_.StandIn() + "\n[2:463/*.*]\nMaxAge=7\n");
  const struct {
    const char* label;
    const char* name;
    std::string console;  // the line the run says it on, or "" for the log
    std::string logged;
  } kCases[] = {
      {"the run log", "quillox.log", "Лог не открыт: " + kLinkRefused, ""},
      {"the delete log", "deleted.log", "", "   журнал удалений не записан: " + kLinkRefused},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"quillox.log", "deleted.log"}) std::filesystem::remove(run_ / name);
    // An aged bundle, so that the purge writes the delete log.
    std::filesystem::create_directories(run_ / "boxes/2.463.52.0");
    WriteFile(run_ / "boxes/2.463.52.0/11C1FFCC.TU0", "aged");
    run_.Touch(run_ / "boxes/2.463.52.0/11C1FFCC.TU0", "2000-10-01 12:00:00");
    std::filesystem::create_symlink(system_file, run_ / c.name);
    RunOptions options;
    options.fake_time = "2000-10-18 12:00:00";
    const ProcessResult result = run_.Run({"00000000.WE0", packet}, options);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ("[boot]\r\n", ReadFile(system_file));
    EXPECT_TRUE(std::filesystem::is_symlink(run_ / c.name));
    if (!c.console.empty()) {
      EXPECT_NE(std::string::npos, result.output.find(Cp866(c.console) + "\n")) << result.output;
    } else {
      const std::vector<std::string> lines = run_.Log();
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.logged));
    }
  }
}

// A directory under `dir` whose path is `length` characters, each level an
// 8.3 name, so that its short form is the path itself.
std::string PathOfLength(const std::string& dir, size_t length) {
  std::string path = dir;
  while (length - path.size() > 18) path += "\\D1234567";
  const size_t rest = length - path.size();  // 10 to 18 (a separator and up to two names)
  if (rest == 10) return path + "\\EEEEEEE.E";
  return path + "\\" + std::string(rest - 10, 'D') + "\\EEEEEEEE";
}

TEST_F(WindowsRun, AFileboxWhosePrivateDirectoryIsTooLongForMaxPath) {
  // The bundle's path fits MAX_PATH; its private directory's path does not,
  // and 7-Zip writes it all the same: the run takes the long form.
  const std::string seven_zip = NativePath(SEVEN_ZIP_WIN32);
  if (seven_zip.empty()) GTEST_SKIP() << "no Windows 7-Zip given (QUILLOX_TEST_7ZIP)";
  const std::string box = PathOfLength(run_ / "boxes", 242);
  std::filesystem::create_directories(box);
  ASSERT_EQ(242u, ShortPath(box).size()) << ShortPath(box);
  const std::string bundle = box + "\\1241FFCC.WE0";
  const std::string first = run_.Packet("netmail-to-2.463.52.0.pkt", "0000aaaa.pkt");
  const std::string second = run_.Packet("echomail-to-2.463.52.0.pkt", "0000bbbb.pkt");
  const auto config = [&](const std::string& archiver) {
    run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=" + box +
                "\n[compress]\nPKZIP=" + archiver + "\n");
  };
  RunOptions options;
  options.fake_time = "2000-10-18 12:00:00";
  const struct {
    const char* label;
    std::string archiver;
    std::string packet;
    int exit_code;
    size_t entries;  // in the bundle afterwards
  } kCases[] = {
      {"a new bundle", seven_zip + " a -tzip -y -bd", first, 0, 1},
      {"added to: its copy is in the private directory", seven_zip + " a -tzip -y -bd", second, 0,
       2},
      {"an archiver that fails", seven_zip + " a -tzip -y -bd -no-such-switch", first, 7, 2},
      {"an archiver that says 0 and writes nothing", run_.StandIn("--write-nothing"), first, 254,
       2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    config(c.archiver);
    EXPECT_EQ(c.exit_code, run_.Run({"00000000.WE0", c.packet}, options).exit_code);
    EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0"}), BoxNames(box));
    const auto entries = ReadZipDirectory(ReadFile(bundle));
    ASSERT_TRUE(entries);
    EXPECT_EQ(c.entries, entries->size());
  }
}

// Every line ended by CR LF, and the text ending with a line end.
bool HasCrLfLines(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0;
}

TEST(ReleaseZip, SampleConfigurationPacksWhereverTheZipIsUnpacked) {
  const std::string seven_zip = NativePath(SEVEN_ZIP_WIN32);
  if (seven_zip.empty()) GTEST_SKIP() << "no Windows 7-Zip given (QUILLOX_TEST_7ZIP)";
  TempDir dir;
  const std::string folder = dir / "Fido Mail";
  const std::vector<std::string> env = {"PATH=C:\\windows\\system32", "LC_ALL=C", "TZ=UTC0"};
  ASSERT_EQ(
      0, RunProcess({seven_zip, "x", "-y", "-bd", "-o" + folder, NativePath(QUILLOX_RELEASE_ZIP)},
                    env, dir.path())
             .exit_code);
  EXPECT_TRUE(HasCrLfLines(ReadFile(folder + "\\README.txt")));
  // Only the 7-Zip line and the mailer's outbound change: this machine has
  // 7-Zip elsewhere, and a mailer's outbound of its own.
  std::string config = ReadFile(folder + "\\Quillox.cfg");
  EXPECT_TRUE(HasCrLfLines(config));
  const std::string usual = "7Z=\"C:\\Program Files\\7-Zip\\7z.exe\" a -tzip -y\r\n";
  const size_t at = config.find(usual);
  ASSERT_NE(std::string::npos, at);
  config.replace(at, usual.size(), "7Z=" + seven_zip + " a -tzip -y\r\n");
  const std::string outbound = ";Outbound=C:\\FIDO\\OUTBOUND\r\n;OutboundZone=2\r\n";
  const size_t outbound_at = config.find(outbound);
  ASSERT_NE(std::string::npos, outbound_at);
  std::filesystem::create_directory(dir / "outb");
  config.replace(outbound_at, outbound.size(), "Outbound=" + (dir / "outb") + "\r\nOutboundZone=2\r\n");
  WriteFile(folder + "\\Quillox.cfg", config);
  // So changed, the sample needs no word from the checker.
  const ProcessResult check = RunProcess({folder + "\\quillox-check.exe"}, env, dir.path());
  EXPECT_EQ(0, check.exit_code) << check.output;

  // The tosser runs in a folder of its own.
  std::filesystem::create_directory(dir / "out");
  const std::string packet = dir / "out/0000aaaa.pkt";
  std::filesystem::copy_file(std::string(QUILLOX_TEST_DATA) + "/netmail-to-2.463.52.0.pkt", packet);
  const ProcessResult result = RunProcessAt(
      "2000-10-18 12:00:00", {folder + "\\quillox.exe", "00000000.WE0", packet}, env, dir / "out");
  EXPECT_EQ(0, result.exit_code);
  const std::string bundle = folder + "\\2.463.52.0\\1241FFCC.WE0";
  EXPECT_EQ("PK", ReadFile(bundle).substr(0, 2));
  ASSERT_EQ(0, RunProcess({seven_zip, "x", "-y", "-bd", "-o" + (dir / "unpacked"), bundle}, env,
                          dir.path())
                   .exit_code);
  EXPECT_EQ(ReadFile(packet), ReadFile(dir / "unpacked/0000aaaa.pkt"));
  const std::vector<std::string> log = LogTexts(ReadFile(folder + "\\quillox.log"));
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "   параметры секции: 2:463/52.0"));
  EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "   код завершения архиватора - 0."));
}

}  // namespace
}  // namespace quillox::testing
