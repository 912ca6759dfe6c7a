#include "filebox/purge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "tests/support/log_capture.h"

namespace quillox {
namespace {

using testing::LogCapture;
using testing::NativePath;

// A dot-name (".TH1") is a run's private file, never a bundle.
TEST(IsBundleName, TakesDayOfWeekExtensions) {
  const struct {
    const char* name;
    bool want;
  } kCases[] = {
      {"1241FFCC.WE0", true},  {"1241FFCC.we3", true},
      {"notes.Fri", true},     {"1241FFCC.MON", true},
      {"x.su", true},          {".TH1", false},
      {"a.b.SA9", true},       {"1241FFCC", false},
      {"1241FFCC.M", false},   {"1241FFCC.WE0.BAK", false},
      {"1241FFCC.WXY", false}, {"README.TXT", false},
      {"WE0", false},          {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, IsBundleName(c.name));
  }
}

TEST(DosDateTime, HoldsTimesFrom1980To2107AtTwoSeconds) {
  EXPECT_EQ(std::nullopt, ToDosDateTime({1979, 12, 31, 23, 59, 59}));
  EXPECT_EQ(0x00210000u, ToDosDateTime({1980, 1, 1, 0, 0, 0}));
  EXPECT_EQ(std::nullopt, ToDosDateTime({2108, 1, 1, 0, 0, 0}));
  const LocalTime odd_second{2000, 10, 18, 12, 34, 57};
  EXPECT_EQ((LocalTime{2000, 10, 18, 12, 34, 56}), FromDosDateTime(*ToDosDateTime(odd_second)));
  EXPECT_EQ((LocalTime{2107, 12, 31, 23, 59, 58}),
            FromDosDateTime(*ToDosDateTime({2107, 12, 31, 23, 59, 59})));
}

TEST(AgeCutoff, CountsCalendarDaysBack) {
  const struct {
    LocalTime now;
    int32_t max_age;
    LocalTime file;
    bool aged;
  } kCases[] = {
      {{2000, 10, 2, 12, 0, 0}, 3, {2000, 9, 29, 11, 59, 0}, true},
      {{2000, 10, 2, 12, 0, 0}, 3, {2000, 9, 29, 12, 1, 0}, false},
      {{2000, 10, 2, 12, 0, 0}, 3, {2000, 9, 29, 12, 0, 0}, false},  // exactly at the cutoff
      {{2000, 10, 2, 12, 0, 0}, 3, {2000, 9, 30, 0, 0, 0}, false},
      {{2000, 1, 2, 12, 0, 0}, 3, {1999, 12, 31, 0, 0, 0}, false},
      {{2000, 1, 2, 12, 0, 0}, 3, {1999, 12, 30, 11, 0, 0}, true},
      {{2000, 3, 1, 12, 0, 0}, 1, {2000, 2, 29, 11, 59, 58}, true},
      {{2000, 3, 1, 12, 0, 0}, 1, {2000, 2, 29, 12, 0, 0}, false},
      // Both sides count in two seconds: 12:00:01 cuts at 12:00:00.
      {{2000, 10, 2, 12, 0, 1}, 3, {2000, 9, 29, 12, 0, 0}, false},
      {{2000, 10, 2, 12, 0, 1}, 3, {2000, 9, 29, 11, 59, 59}, true},
      // A cutoff before 1980 leaves even the oldest DOS time.
      {{2000, 10, 2, 12, 0, 0}, 2147483647, {1980, 1, 1, 0, 0, 0}, false},
      {{2000, 10, 2, 12, 0, 0}, 7581, {1980, 1, 1, 0, 0, 0}, false},
      {{2000, 10, 2, 12, 0, 0}, 7580, {1980, 1, 1, 0, 0, 0}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.max_age << " " << c.file.day << " " << c.file.hour);
    EXPECT_EQ(c.aged, *ToDosDateTime(c.file) < AgeCutoff(c.now, c.max_age));
  }
  EXPECT_EQ(uint64_t{1} << 32, AgeCutoff({2200, 1, 1, 0, 0, 0}, 1));
}

// A filebox that lists what it is given and records what is asked of it.
class FakeFileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                 const std::function<void(const FileInfo&)>& consume) override {
    listed.push_back(dir);
    for (const FileInfo& file : files) {
      if (!wanted(file.name)) continue;
      looked_at.push_back(file.name);
      consume(file);
    }
  }
  FileStatus StatFile(const std::string&) override { return {}; }
  bool MakeDirectory(const std::string&) override { return false; }
  bool RemoveFile(const std::string& path) override {
    if (undeletable.count(path)) return false;
    removed.push_back(path);
    return true;
  }
  bool MakePrivateDirectory(const std::string&) override { return false; }
  bool RemoveTree(const std::string&) override { return false; }
  bool CreateNewFile(const std::string&, std::string_view, FileLock*) override { return false; }
  bool RemoveFileIfSame(const std::string&, const FileVersion&) override { return false; }
  bool AppendToFile(const std::string& path, std::string_view bytes,
                    NameRefusal* refusal) override {
    if (refusal) *refusal = refused.count(path) ? refused.at(path) : NameRefusal::kNone;
    if (refused.count(path)) return false;
    appended[path] += bytes;
    if (turn_missed_at.count(++appends)) ++missed_turns;
    return true;
  }
  int MissedTurns() const override { return missed_turns; }
  void ListLinks(const std::string&, const std::function<bool(std::string_view)>& wanted,
                 const std::function<void(const std::string&, const std::vector<std::string>&)>& consume) override {
    for (const auto& [name, chain] : links) {
      if (wanted(name)) consume(name, chain);
    }
  }
  bool RenameNoReplace(const std::string&, const std::string&) override { return false; }
  bool ReplaceFile(const std::string&, const std::string&) override { return false; }
  bool ExchangeFiles(const std::string&, const std::string&) override { return false; }
  CopyResult CopyFile(const HeldFile&, const std::string&) override { return CopyResult::kFailed; }
  bool SetWriteTime(const std::string&, int64_t) override { return false; }
  std::optional<int64_t> WriteTime(const std::string&) override { return std::nullopt; }

  std::vector<FileInfo> files;
  std::map<std::string, NameRefusal> refused;                           // appends refused, by path
  std::vector<std::pair<std::string, std::vector<std::string>>> links;  // name, LinkChain
  std::set<std::string> undeletable;
  std::vector<std::string> listed;
  std::vector<std::string> looked_at;  // the names that were stat'ed
  std::vector<std::string> removed;
  std::map<std::string, std::string> appended;
  std::set<int> turn_missed_at;  // the appends, counted from 1, that miss their turn
  int appends = 0;
  int missed_turns = 0;
};

constexpr LocalTime kLongAgo{1990, 1, 15, 10, 0, 1};

class PurgeTest : public ::testing::Test {
 protected:
  PurgeTest() { target_ = {NativePath("/boxes/2.463.52.0"), 1, "2:463/52.0", "/logs/delete.log"}; }

  std::vector<std::string> Purge() {
    LogCapture capture;
    PurgeAgedBundles(target_, file_system_, capture.log);
    return capture.Texts();
  }
  static std::string DeletedLine(const std::string& name) {
    return "   удаляем бандл " + name + " созданый " + DateTimeText({1990, 1, 15, 10, 0, 0}, Charset::kCp866);
  }

  PurgeTarget target_;
  FakeFileSystem file_system_;
};

// A link left dangling would hold its name, a letter among them, for good.
TEST_F(PurgeTest, RemovesTheLinksItsOwnDeletionsLeftDangling) {
  file_system_.files = {{"a.MO0", 1, kLongAgo}, {"b.MO0", 1, kLongAgo}, {"c.MO0", 1, CurrentLocalTime()}};
  file_system_.undeletable = {NativePath("/boxes/2.463.52.0/b.MO0")};
  const std::string full = NativePath("/real/box/");  // the filebox as the system writes it in full
  file_system_.links = {
      {"la.WE0", {full + "la.WE0", full + "a.MO0"}},
      {"lb.WE0", {full + "lb.WE0", full + "b.MO0"}},        // its target stays
      {"lc.WE0", {full + "lc.WE0", full + "c.MO0"}},        // young
      {"old.WE0", {full + "old.WE0", full + "gone.MO0"}},   // dangling before the run
      {"chain.WE0", {full + "chain.WE0", full + "la.WE0", full + "a.MO0"}},
      {"away.WE0", {full + "away.WE0", NativePath("/elsewhere/a.MO0")}},  // a namesake elsewhere
      {"README", {full + "README", full + "a.MO0"}},         // no bundle's name
  };
  const std::vector<std::string> lines = Purge();
  EXPECT_EQ(std::vector<std::string>({NativePath("/boxes/2.463.52.0/a.MO0"), NativePath("/boxes/2.463.52.0/la.WE0"),
                                      NativePath("/boxes/2.463.52.0/chain.WE0")}),
            file_system_.removed);
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("   удаляем ссылку la.WE0 на удалённый бандл.", lines[3]);
  EXPECT_EQ("   удаляем ссылку chain.WE0 на удалённый бандл.", lines[4]);
  // The delete log keeps bundles only.
  EXPECT_EQ(1u, std::count(file_system_.appended["/logs/delete.log"].begin(),
                           file_system_.appended["/logs/delete.log"].end(), '\n'));
}

TEST_F(PurgeTest, PrivateNamesAreNoBundlesAndAreReported) {
  file_system_.files = {
      {".quillox-12.1241FFCC.WE0", 100, kLongAgo},
      {".x.WE0", 100, kLongAgo},
      {"1241FFCC.WE1", 100, kLongAgo},
  };
  std::vector<std::string> seen;
  LogCapture capture;
  EXPECT_TRUE(PurgeAgedBundles(target_, file_system_, capture.log, nullptr,
                               [&seen](std::string_view name) { seen.emplace_back(name); }));
  EXPECT_EQ(std::vector<std::string>({".quillox-12.1241FFCC.WE0", ".x.WE0"}), seen);
  EXPECT_EQ(std::vector<std::string>({NativePath("/boxes/2.463.52.0/1241FFCC.WE1")}),
            file_system_.removed);
  // Where nothing can be due, nothing is listed, and the caller is told so.
  target_.max_age = 0;
  seen.clear();
  EXPECT_FALSE(PurgeAgedBundles(target_, file_system_, capture.log, nullptr,
                                [&seen](std::string_view name) { seen.emplace_back(name); }));
  EXPECT_TRUE(seen.empty());
}

TEST_F(PurgeTest, DeletesOnlyAgedBundles) {
  file_system_.files = {
      {"1241FFCC.we3", 100, kLongAgo},    {"README.TXT", 5, kLongAgo},
      {"notes.Fri", 7, kLongAgo},         {"1241FFCC.WE0.BAK", 9, kLongAgo},
      {"1241FFCC.MO0", 3, CurrentLocalTime()},
      {"1970.SU0", 1, {1970, 1, 1, 0, 0, 0}},  // no DOS time: kept and not logged
  };
  EXPECT_EQ(std::vector<std::string>({DeletedLine("1241FFCC.we3"), DeletedLine("notes.Fri")}),
            Purge());
  EXPECT_EQ(std::vector<std::string>({NativePath("/boxes/2.463.52.0/")}), file_system_.listed);
  // Only bundles are looked at beyond their names.
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.we3", "notes.Fri", "1241FFCC.MO0", "1970.SU0"}),
            file_system_.looked_at);
  EXPECT_EQ(std::vector<std::string>({NativePath("/boxes/2.463.52.0/1241FFCC.we3"),
                                      NativePath("/boxes/2.463.52.0/notes.Fri")}),
            file_system_.removed);
  const std::string today = ShortDateText(CurrentLocalTime(), Charset::kCp866);
  const std::string written = DateTimeText({1990, 1, 15, 10, 0, 0}, Charset::kCp866);
  EXPECT_EQ(today + ",2:463/52.0,1241FFCC.we3,100," + written + "\r\n" +
                today + ",2:463/52.0,notes.Fri,7," + written + "\r\n",
            file_system_.appended["/logs/delete.log"]);
}

TEST_F(PurgeTest, MaxAgeZeroOrNegativeDeletesNothing) {
  file_system_.files = {{"1241FFCC.WE0", 1, kLongAgo}, {"1241FFCC.TH0", 1, kLongAgo}};
  for (int32_t max_age : {0, -1, INT32_MIN}) {
    SCOPED_TRACE(max_age);
    target_.max_age = max_age;
    EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), Purge());
  }
  EXPECT_TRUE(file_system_.looked_at.empty());
  EXPECT_TRUE(file_system_.removed.empty());
  EXPECT_TRUE(file_system_.appended.empty());
}

TEST_F(PurgeTest, EmptyOrUnreadableFileboxReportsOnce) {
  EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), Purge());
  file_system_.files = {{"README.TXT", 1, kLongAgo}};
  EXPECT_EQ(std::vector<std::string>({"   старые файлы не обнаружены."}), Purge());
}

TEST_F(PurgeTest, FailedDeletionIsReportedAndNotRecorded) {
  file_system_.files = {{"1241FFCC.WE0", 1, kLongAgo}, {"1241FFCC.WE1", 2, kLongAgo}};
  file_system_.undeletable = {NativePath("/boxes/2.463.52.0/1241FFCC.WE0")};
  EXPECT_EQ(std::vector<std::string>({DeletedLine("1241FFCC.WE0"), "   ошибка удаления бандла.",
                                      DeletedLine("1241FFCC.WE1")}),
            Purge());
  const std::string& lines = file_system_.appended["/logs/delete.log"];
  EXPECT_EQ(std::string::npos, lines.find("1241FFCC.WE0"));
  EXPECT_NE(std::string::npos, lines.find(",1241FFCC.WE1,2,"));
}

TEST_F(PurgeTest, FailedDeletionStillCountsAsDue) {
  file_system_.files = {{"1241FFCC.WE0", 1, kLongAgo}};
  file_system_.undeletable = {NativePath("/boxes/2.463.52.0/1241FFCC.WE0")};
  EXPECT_EQ(std::vector<std::string>({DeletedLine("1241FFCC.WE0"), "   ошибка удаления бандла."}),
            Purge());
}

TEST_F(PurgeTest, ObserverLearnsOfEveryBundleDueOrNot) {
  file_system_.files = {{"1241FFCC.WE0", 1, kLongAgo},
                        {"README.TXT", 5, kLongAgo},
                        {"1241FFCC.TH0", 2, CurrentLocalTime()}};
  for (int32_t max_age : {1, 0}) {
    SCOPED_TRACE(max_age);
    target_.max_age = max_age;
    std::vector<std::pair<std::string, bool>> seen;
    LogCapture capture;
    PurgeAgedBundles(target_, file_system_, capture.log,
                     [&seen](const FileInfo& bundle, bool due) { seen.emplace_back(bundle.name, due); });
    EXPECT_EQ((std::vector<std::pair<std::string, bool>>{{"1241FFCC.WE0", max_age > 0},
                                                          {"1241FFCC.TH0", false}}),
              seen);
  }
  EXPECT_EQ(1u, file_system_.removed.size());
}

TEST_F(PurgeTest, DeleteLogOffRecordsNothing) {
  target_.delete_log_file.reset();
  target_.filebox_path = NativePath("/boxes/2.463.52.0/");
  file_system_.files = {{"1241FFCC.WE0", 1, kLongAgo}};
  EXPECT_EQ(std::vector<std::string>({DeletedLine("1241FFCC.WE0")}), Purge());
  EXPECT_EQ(std::vector<std::string>({NativePath("/boxes/2.463.52.0/1241FFCC.WE0")}),
            file_system_.removed);
  EXPECT_TRUE(file_system_.appended.empty());
}

TEST_F(PurgeTest, MissedTurnAtTheDeleteLogIsLoggedAfterItsBundle) {
  file_system_.files = {{"A.WE0", 1, kLongAgo}, {"B.WE0", 2, kLongAgo}, {"C.WE0", 3, kLongAgo}};
  file_system_.turn_missed_at = {2};
  EXPECT_EQ(
      std::vector<std::string>({DeletedLine("A.WE0"), DeletedLine("B.WE0"),
                                "   очередь к журналу удалений стоит, пишем в обход неё.",
                                DeletedLine("C.WE0")}),
      Purge());
  EXPECT_EQ(3, file_system_.appends);
}

}  // namespace
}  // namespace quillox
