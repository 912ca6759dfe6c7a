// The run log as a sysop reads it after a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/text.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

const std::vector<std::string> kWholeRun = {
    "Quillox  v1.3b/w32. Открытие лога. ",
    "Читаем параметры секции GENERAL.",
    "Получаем параметры тоссера.",
    "Читаем имя пакета.",
    "Читаем адрес получателя пакета.",
    "Пакет для адреса: 2:463/52.0",
    "   параметры секции: 2:463/*.*",
    "Читаем настройки для данного линка.",
    "Создаем файлбокс @DIR/boxes/2.463.52.0",
    "Генерируем имя бандла для 2:463/52.0 -> 1241FFCC.WE0",
    "Запускаем архиватор:",
    "   код завершения архиватора - 0.",
    "Создаем флаг для перепаковки почтовой очереди.",
    "Quillox  v1.3b/w32. Закрытие лога. ",
    "",
};

// The user's time format for as long as the object lives (Windows).
struct UserTimeFormat {
  explicit UserTimeFormat(const std::string& format) : previous(SetUserTimeFormat(format)) {}
  ~UserTimeFormat() { SetUserTimeFormat(previous); }
  const std::string previous;
};

std::vector<std::string> WithDir(std::vector<std::string> lines, const RunDir& run) {
  for (std::string& line : lines) line = run.Paths(line);
  return lines;
}

class LoggedRun : public ::testing::Test {
 protected:
  LoggedRun() {
    run_.Packet("echomail-to-2.463.52.0.pkt", "a.pkt");
    WriteFile(run_ / "out.lst", (run_ / "a.pkt") + "\r\n");
    std::filesystem::create_directory(run_ / "boxes");
  }
  void Config(const std::string& log_file) {
    run_.Config("[general]\nLogFile=" + log_file + "\n[compress]\nPKZIP=" + run_.StandIn() +
                "\n[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\nrepackflag=@DIR/repack.flg\n");
  }
  RunOptions At(const std::string& time) {
    RunOptions options;
    options.fake_time = time;
    return options;
  }
  RunDir run_;
};

TEST_F(LoggedRun, WholeRunInOrder) {
  Config("quillox.log");
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "@out.lst"}, At("2000-10-18 12:00:00")).exit_code);
  EXPECT_EQ(WithDir(kWholeRun, run_), run_.Log());
}

TEST_F(LoggedRun, LinesBeginWithDayMonthAndTime) {
  Config("quillox.log");
  run_.Run({"00000000.WE0", "@out.lst"}, At("2000-03-05 09:07:03"));
  const std::vector<std::string> lines = Utf8Lines(ReadFile(run_ / "quillox.log"));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("05/03 09:07:0", lines[0].substr(0, 13));
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    EXPECT_TRUE(MatchesPattern(lines[i], "05/03 09:07:99 ")) << lines[i];
  }
}

TEST_F(LoggedRun, TwelveHourLocale) {
  Config("quillox.log");
  RunOptions options = At("2000-12-25 21:07:03");
  const auto first_line = [&] {
    std::filesystem::remove(run_ / "quillox.log");
    run_.Run({"00000000.WE0", "@out.lst"}, options);
    const std::vector<std::string> lines = Utf8Lines(ReadFile(run_ / "quillox.log"));
    return lines.empty() ? std::string("no log") : lines[0];
  };
  if (kPosix) {
    if (!HasLocale("en_US.UTF-8")) GTEST_SKIP() << "the locale en_US.UTF-8 is not installed";
    options.locale = "en_US.UTF-8";
    const std::string line = first_line();
    EXPECT_TRUE(MatchesPattern(line, "25/12 09:07:09 PM Quillox  v1.3b/w32. ")) << line;
    return;
  }
  // Wine shapes the clock by the user's time format alone, which every run
  // reads: ctest runs this test by itself (tests/test_properties.cmake).
  const struct {
    const char* time_format;
    const char* want;
  } kCases[] = {
      {"h:mm:ss tt", "25/12 9:07:09 PM Quillox  v1.3b/w32. "},
      {"tt hh:mm:ss", "25/12 PM 09:07:09 Quillox  v1.3b/w32. "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.time_format);
    const UserTimeFormat format(c.time_format);
    const std::string line = first_line();
    EXPECT_TRUE(MatchesPattern(line, c.want)) << line;
  }
}

// A run as a sysop sees it: exit code, console, the log with the digits of its
// dates and times made "9", and the archiver's words.
std::string Seen(const ProcessResult& result, const RunDir& run) {
  std::string log = ReadFile(run / "quillox.log");
  const size_t kTimestampSize = std::string("dd/mm hh:mm:ss").size();
  for (size_t start = 0; start < log.size();) {
    const size_t end = std::min(log.find('\n', start), log.size());
    for (size_t i = start; i < std::min(start + kTimestampSize, end); ++i) {
      if (log[i] >= '0' && log[i] <= '9') log[i] = '9';
    }
    start = end + 1;
  }
  return "exit code " + std::to_string(result.exit_code) + "\n" + result.output + "-- log\n" + log +
         "-- archiver\n" + WithoutPid(ReadFile(run / "words"));
}

TEST_F(LoggedRun, StaticAndDynamicBuildsRunAlike) {
  if (std::string(QUILLOX_BINARY) == QUILLOX_DYNAMIC_BINARY) {
    GTEST_SKIP() << "this build has one executable";
  }
  std::vector<std::string> locales = {"C", "C.UTF-8"};
  if (HasLocale("en_US.UTF-8")) locales.push_back("en_US.UTF-8");  // 12-hour times
  Config("quillox.log");
  for (const std::string& locale : locales) {
    SCOPED_TRACE(locale);
    const auto run = [&](bool dynamic) {
      for (const char* made : {"boxes/2.463.52.0", "quillox.log", "words", "repack.flg"}) {
        std::filesystem::remove_all(run_ / made);
      }
      RunOptions options;
      options.locale = locale;
      options.dynamic = dynamic;
      return Seen(run_.Run({"00000000.WE0", "@out.lst"}, options), run_);
    };
    // On the real clock: the static run, between two dynamic ones, meets the
    // same date as one of them at least.
    const std::string before = run(true);
    const std::string shipped = run(false);
    const std::string after = run(true);
    EXPECT_TRUE(shipped == before || shipped == after)
        << shipped << "\n-- the dynamic build:\n" << before;
    if (locale == "en_US.UTF-8") {
      EXPECT_TRUE(shipped.find("-- log\n99/99 99:99:99 AM ") != std::string::npos ||
                  shipped.find("-- log\n99/99 99:99:99 PM ") != std::string::npos)
          << shipped;
    }
  }
}

TEST_F(LoggedRun, SecondRunAppends) {
  Config("quillox.log");
  run_.Run({"00000000.WE0", "@out.lst"}, At("2000-10-18 12:00:00"));
  run_.Run({"00000000.WE0", "@out.lst"}, At("2000-10-18 12:00:00"));
  const std::vector<std::string> lines = run_.Log();
  // The second run finds its filebox and checks it for aged bundles.
  ASSERT_EQ(2 * kWholeRun.size() + 2, lines.size());
  EXPECT_EQ("", lines[kWholeRun.size() - 1]);
  EXPECT_EQ("Quillox  v1.3b/w32. Открытие лога. ", lines[kWholeRun.size()]);
}

TEST_F(LoggedRun, LogCharsetSetsTheBytesOfBothLogs) {
  const struct {
    const char* setting;
    bool utf8;
  } kCases[] = {
      {"", false},
      {"LogCharset=CP866\n", false},
      {"LogCharset=\n", false},
      {"LogCharset=KOI8-R\n", false},
      {"LogCharset=UTF-8\n", true},
      {"LogCharset=utf-8\n", true},
  };
  // A name from outside stays as the file system gives it, in either character set.
  const std::string aged = kPosix ? "почта.WE0" : "aged.WE0";
  const std::string box = run_ / "boxes/2.463.52.0";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.setting);
    for (const char* name : {"quillox.log", "delete.log"}) std::filesystem::remove(run_ / name);
    std::filesystem::create_directories(box);
    WriteFile(box + "/" + aged, std::string(42, 'b'));
    run_.Touch(box + "/" + aged, "2000-09-10 10:00:00");
    run_.Config("[general]\nLogFile=quillox.log\nDeleteLogFile=delete.log\n" + std::string(c.setting) +
                "[compress]\nPKZIP=" + run_.StandIn() + "\n[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\nMaxAge=3\n");
    EXPECT_EQ(0, run_.Run({"00000000.WE0", "@out.lst"}, At("2000-10-18 12:00:00")).exit_code);

    const auto text = [&c](const std::string& utf8) { return c.utf8 ? utf8 : Cp866(utf8); };
    const std::string log = ReadFile(run_ / "quillox.log");
    for (const std::string& want :
         {text("Quillox  v1.3b/w32. Открытие лога. ") + "\r\n",
          text("Создаем файлбокс ") + box + "\r\n",
          text("   удаляем бандл ") + aged + text(" созданый ") + "09/10/00 10:00:00\r\n",
          text("Quillox  v1.3b/w32. Закрытие лога. ") + "\r\n\r\n"}) {
      EXPECT_NE(std::string::npos, log.find(want)) << want;
    }
    EXPECT_EQ("10/18/00,2:463/52.0," + aged + ",42,09/10/00 10:00:00\r\n", ReadFile(run_ / "delete.log"));
  }
}

TEST_F(LoggedRun, NoLogAndUnwritableLogsChangeNothingElse) {
  for (const char* log_file : {"no log", "", "@DIR/missing/quillox.log"}) {
    SCOPED_TRACE(log_file);
    Config(log_file);
    std::filesystem::remove_all(run_ / "boxes");
    std::filesystem::create_directory(run_ / "boxes");
    const ProcessResult result = run_.Run({"00000000.WE0", "@out.lst"}, At("2000-10-18 12:00:00"));
    EXPECT_EQ(0, result.exit_code);
    EXPECT_TRUE(Exists(run_ / "boxes/2.463.52.0"));
    EXPECT_TRUE(Exists(run_ / "repack.flg"));
  }
  EXPECT_FALSE(Exists(run_ / "missing"));
  EXPECT_EQ(3u, run_.Calls().size());
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(run_.path())) {
    files.push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> want = {"Quillox.cfg", "a.pkt", "boxes", "out.lst", Executable("quillox"),
                                   Executable("quillox-check"), "repack.flg", Executable("stand-in"),
                                   "words"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, files);
}

TEST_F(LoggedRun, UnexpectedFailureEndsWithItsLine) {
#ifdef QUILLOX_SANITIZED
  GTEST_SKIP() << "the sanitizers cannot run under a memory limit";
#endif
  if (!kPosix) GTEST_SKIP() << "the memory limit comes from a POSIX shell's ulimit";
  Config("quillox.log");
  // A list whose first line never ends: reading it exhausts the memory the run may have.
  WriteFile(run_ / "endless.lst", "");
  std::filesystem::resize_file(run_ / "endless.lst", 1 << 30);
  RunOptions options;
  options.address_space_kb = 200000;
  const ProcessResult result = run_.Run({"00000000.WE0", "@endless.lst"}, options);
  EXPECT_EQ(1, result.exit_code);
  EXPECT_EQ(Cp866Banner(), result.output);
  EXPECT_EQ(std::vector<std::string>({"Quillox  v1.3b/w32. Открытие лога. ",
                                      "Читаем параметры секции GENERAL.", "Получаем параметры тоссера.",
                                      "Ошибка выполнения программы.",
                                      "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
            run_.Log());
  EXPECT_FALSE(Exists(run_ / "words"));
}

TEST_F(LoggedRun, LogThatIsAFifoDoesNotStallTheRun) {
  if (!kPosix) GTEST_SKIP() << "FIFOs are a POSIX file type";
  ASSERT_TRUE(MakeFifo(run_ / "quillox.log"));
  Config("quillox.log");
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "@out.lst"}).exit_code);
}

}  // namespace
}  // namespace quillox::testing
