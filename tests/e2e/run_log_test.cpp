// The run log as a sysop reads it after a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
  EXPECT_EQ(std::vector<std::string>({"Quillox.cfg", "a.pkt", "boxes", "out.lst", Executable("quillox"),
                                      "repack.flg", Executable("stand-in"), "words"}),
            files);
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
