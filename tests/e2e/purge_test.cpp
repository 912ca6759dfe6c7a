// Aged bundles leaving an existing filebox, and the delete log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class PurgeRun : public ::testing::Test {
 protected:
  PurgeRun() {
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    std::filesystem::create_directories(box_);
  }
  void Config(const std::string& max_age, const std::string& delete_log = "delete.log",
              const std::string& log_file = "quillox.log") {
    run_.Config("[general]\nLogFile=" + log_file + "\nDeleteLogFile=" + delete_log +
                "\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" + run_.StandIn() +
                "\n[2:463/*.*]\nMaxAge=" + max_age + "\n");
  }
  std::string Bundle(const std::string& name, const std::string& written) {
    WriteFile(box_ + "/" + name, std::string(42, 'b'));
    run_.Touch(box_ + "/" + name, written);
    return box_ + "/" + name;
  }
  ProcessResult Run(const std::string& now) {
    RunOptions options;
    options.fake_time = now;
    return run_.Run({"00000000.TH0", packet_}, options);
  }
  // The log lines of the purge, between its heading and the bundle name.
  std::vector<std::string> PurgeLines() {
    const std::vector<std::string> lines = run_.Log();
    auto from = std::find(lines.begin(), lines.end(), "Файлбокс существует, проверка отложенных файлов:");
    auto to = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.rfind("Генерируем имя бандла", 0) == 0;
    });
    if (from == lines.end() || to < from) return {"no purge"};
    return std::vector<std::string>(from + 1, to);
  }
  std::vector<std::string> Remaining() { return testing::BoxNames(box_); }

  RunDir run_;
  std::string packet_;
  const std::string box_ = run_ / "boxes/2.463.52.0";
};

TEST_F(PurgeRun, CutoffIsMaxAgeCalendarDaysBack) {
  const struct {
    const char* now;
    const char* max_age;
    const char* written;
    bool deleted;
  } kCases[] = {
      {"2000-10-02 12:00:00", "3", "2000-09-29 11:59:00", true},
      {"2000-10-02 12:00:00", "3", "2000-09-29 12:01:00", false},
      {"2000-10-02 12:00:00", "3", "2000-09-30 08:00:00", false},
      {"2000-10-02 12:00:00", "3", "2000-10-01 23:00:00", false},
      {"2000-01-02 12:00:00", "3", "1999-12-31 00:00:00", false},
      {"2000-01-02 12:00:00", "3", "1999-12-30 11:00:00", true},
      {"2000-03-01 12:00:00", "1", "2000-02-29 11:59:00", true},
      {"2000-03-01 12:00:00", "1", "2000-02-29 12:00:30", false},
      {"2000-10-02 12:00:00", "3", "2000-09-29 12:00:00", false},  // exactly at the cutoff
      {"2000-10-02 12:00:00", "2147483647", "1980-01-01 00:00:00", false},
      {"2000-10-02 12:00:00", "9000", "1980-01-01 00:00:00", false},
      {"2000-10-02 12:00:00", "3", "1979-12-31 12:00:00", false},  // no DOS time: kept
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.now) + " MaxAge " + c.max_age + " written " + c.written);
    std::filesystem::remove(run_ / "quillox.log");
    Config(c.max_age);
    Bundle("1241FFCC.WE0", c.written);
    EXPECT_EQ(0, Run(c.now).exit_code);
    EXPECT_EQ(!c.deleted, Exists(box_ + "/1241FFCC.WE0"));
    const std::vector<std::string> lines = PurgeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(c.deleted, lines[0].rfind("   удаляем бандл 1241FFCC.WE0 созданый ", 0) == 0) << lines[0];
    std::filesystem::remove(box_ + "/1241FFCC.WE0");
  }
}

TEST_F(PurgeRun, DeletesOnlyBundlesAndRecordsEach) {
  WriteFile(run_ / "delete.log", "earlier line\r\n");
  Config("3");
  const std::vector<std::string> bundles = {"1241FFCC.we3", "notes.Fri", "1241FFCC.MON"};
  for (const std::string& name : bundles) Bundle(name, "2000-09-01 10:20:30");
  for (const char* name : {"1241FFCC", "1241FFCC.M", "1241FFCC.WE0.BAK", "README.TXT"}) {
    Bundle(name, "2000-09-01 10:20:30");
  }
  std::filesystem::create_directory(box_ + "/X.MO0");
  run_.Touch(box_ + "/X.MO0", "2000-09-01 10:20:30");
  EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);

  // Beside the run's own bundle.
  EXPECT_EQ(std::vector<std::string>({"1141FFCC.TH0", "1241FFCC", "1241FFCC.M", "1241FFCC.WE0.BAK",
                                      "README.TXT", "X.MO0"}),
            Remaining());
  std::vector<std::string> purge = PurgeLines();
  std::sort(purge.begin(), purge.end());
  EXPECT_EQ(std::vector<std::string>({"   удаляем бандл 1241FFCC.MON созданый 09/01/00 10:20:30",
                                      "   удаляем бандл 1241FFCC.we3 созданый 09/01/00 10:20:30",
                                      "   удаляем бандл notes.Fri созданый 09/01/00 10:20:30"}),
            purge);
  std::vector<std::string> records = Utf8Lines(ReadFile(run_ / "delete.log"));
  ASSERT_EQ(4u, records.size());
  EXPECT_EQ("earlier line", records[0]);
  std::sort(records.begin() + 1, records.end());
  EXPECT_EQ(std::vector<std::string>({"earlier line", "10/02/00,2:463/52.0,1241FFCC.MON,42,09/01/00 10:20:30",
                                      "10/02/00,2:463/52.0,1241FFCC.we3,42,09/01/00 10:20:30",
                                      "10/02/00,2:463/52.0,notes.Fri,42,09/01/00 10:20:30"}),
            records);
  EXPECT_EQ("\r\n", ReadFile(run_ / "delete.log").substr(ReadFile(run_ / "delete.log").size() - 2));
}

TEST_F(PurgeRun, MidnightWritesTheDateAlone) {
  const struct {
    const char* written;
    const char* text;
  } kCases[] = {
      {"2000-09-01 00:00:00", "09/01/00"},
      {"2000-09-01 00:00:02", "09/01/00 00:00:02"},
      {"2000-09-01 00:00:30", "09/01/00 00:00:30"},
      {"2000-09-01 00:01:00", "09/01/00 00:01:00"},
  };
  Config("3");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.written);
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::remove(run_ / "delete.log");
    Bundle("1241FFCC.SA0", c.written);
    EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
    EXPECT_EQ(std::vector<std::string>({std::string("   удаляем бандл 1241FFCC.SA0 созданый ") + c.text}),
              PurgeLines());
    EXPECT_EQ(std::string("10/02/00,2:463/52.0,1241FFCC.SA0,42,") + c.text + "\r\n",
              ReadFile(run_ / "delete.log"));
  }
}

TEST_F(PurgeRun, MaxAgeZeroOrNegativeKeepsAFullFilebox) {
  for (const char* max_age : {"0", "-1", "-2147483648", "junk"}) {
    SCOPED_TRACE(max_age);
    std::filesystem::remove(run_ / "quillox.log");
    Config(max_age);
    for (const char* name : {"1241FFCC.WE0", "1241FFCC.TU0", "x.SU9"}) Bundle(name, "1999-01-01 10:00:00");
    EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
    EXPECT_EQ(4u, Remaining().size());  // the three and the run's own bundle
    EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), PurgeLines());
  }
  EXPECT_FALSE(Exists(run_ / "delete.log"));
}

TEST_F(PurgeRun, DeleteLogIsCreatedAndKeptWhenTheRunLogCannotBeWritten) {
  Config("3", "@DIR/logs/delete.log", "@DIR/missing/quillox.log");
  std::filesystem::create_directory(run_ / "logs");
  Bundle("1241FFCC.FR0", "2000-09-01 10:20:30");
  EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
  EXPECT_EQ("10/02/00,2:463/52.0,1241FFCC.FR0,42,09/01/00 10:20:30\r\n",
            ReadFile(run_ / "logs/delete.log"));
  Bundle("1241FFCC.FR1", "2000-09-02 10:20:30");
  EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
  EXPECT_EQ(2u, Utf8Lines(ReadFile(run_ / "logs/delete.log")).size());
}

TEST_F(PurgeRun, EachLogLinePausesAtLeastAMillisecond) {
  // A line for each bundle deleted: without its pauses the run would take a
  // fraction of the time.
  Config("3", "no log");
  for (int i = 0; i < 1000; ++i) {
    const std::string bundle = box_ + "/" + std::to_string(i) + ".MO0";
    WriteFile(bundle, "b");
    ASSERT_TRUE(SetLastWriteTimeUtc(bundle, "2000-09-01 10:20:30"));
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  const std::vector<std::string> lines = run_.Log();
  ASSERT_GT(lines.size(), 1000u);
  // All but the empty line after the closing one are timestamped, each after its pause.
  EXPECT_GE(took.count(), static_cast<long long>(lines.size() - 1));
}

// Under Wine the runs take the zone of the test's own process, which ctest
// starts with TZ=Europe/Berlin (tests/CMakeLists.txt).
TEST_F(PurgeRun, AcrossADaylightSavingChange) {
  // Berlin keeps summer time, UTC+2, from 26 March to 29 October 2000 and from
  // 25 March 2001; winter time, UTC+1, between.
  const struct {
    const char* now;          // local
    const char* written_utc;  // the bundle's last write
    const char* logged;       // its local time in the logs, when it goes
  } kCases[] = {
      // Written in summer, looked at in winter: the cutoff is 25 October, 12:00 summer time.
      {"2000-11-01 12:00:00", "2000-10-25 10:30:00", nullptr},
      {"2000-11-01 12:00:00", "2000-10-25 09:59:00", "11/01/00 -> 10/25/00 11:59:00"},
      {"2000-11-01 12:00:00", "2000-10-25 10:59:00", nullptr},
      // Written in winter, looked at in summer: the cutoff is 21 March, 12:00 winter time.
      {"2001-03-28 12:00:00", "2001-03-21 10:59:00", "03/28/01 -> 03/21/01 11:59:00"},
      {"2001-03-28 12:00:00", "2001-03-21 11:01:00", nullptr},
  };
  RunOptions options;
  options.time_zone = "Europe/Berlin";
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.now) + ", written " + c.written_utc + " UTC");
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::remove(run_ / "delete.log");
    Config("7");
    const std::string bundle = Bundle("1241FFCC.WE0", "2000-01-01 00:00:00");
    ASSERT_TRUE(SetLastWriteTimeUtc(bundle, c.written_utc));
    options.fake_time = c.now;
    EXPECT_EQ(0, run_.Run({"00000000.TH0", packet_}, options).exit_code);
    if (!c.logged) {
      EXPECT_TRUE(Exists(bundle));
      EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), PurgeLines());
      EXPECT_FALSE(Exists(run_ / "delete.log"));
      continue;
    }
    const std::string today = std::string(c.logged).substr(0, 8);
    const std::string written = std::string(c.logged).substr(12);
    EXPECT_FALSE(Exists(bundle));
    EXPECT_EQ(std::vector<std::string>({"   удаляем бандл 1241FFCC.WE0 созданый " + written}),
              PurgeLines());
    EXPECT_EQ(today + ",2:463/52.0,1241FFCC.WE0,42," + written + "\r\n",
              ReadFile(run_ / "delete.log"));
  }
}

TEST_F(PurgeRun, SymbolicLinkGoesButNotItsTarget) {
  if (!kPosix) GTEST_SKIP() << "Wine makes no symbolic links (CreateSymbolicLink only reports success)";
  Config("3");
  WriteFile(run_ / "precious.WE0", "keep me");
  std::filesystem::create_symlink(run_ / "precious.WE0", box_ + "/1241FFCC.WE0");
  run_.Touch(run_ / "precious.WE0", "2000-09-01 10:20:30");
  EXPECT_EQ(0, Run("2000-10-02 12:00:00").exit_code);
  EXPECT_FALSE(std::filesystem::is_symlink(box_ + "/1241FFCC.WE0"));
  EXPECT_EQ("keep me", ReadFile(run_ / "precious.WE0"));
}

TEST_F(PurgeRun, FileboxThatIsAFile) {
  std::filesystem::remove_all(run_ / "boxes");
  WriteFile(run_ / "boxes", "a file");
  Config("3");
  const ProcessResult result = Run("2000-10-02 12:00:00");
  EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), PurgeLines());
  EXPECT_EQ("a file", ReadFile(run_ / "boxes"));
  // Nothing can be written there: the tosser keeps its packets.
  EXPECT_EQ(254, result.exit_code);
}

}  // namespace
}  // namespace quillox::testing
