#include "busy/busy_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>

#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::Exists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const LinkAddress kNode{2, 463, 52, 0};
const RunProcesses kRun{300, {200, 100}, 60};

class BusyLockTest : public ::testing::Test {
 protected:
  BusyLockTest() { std::filesystem::create_directory(outbound_); }

  BusyLock Take(const LinkAddress& address = kNode) {
    return TakeBusyFlag(RealFileSystem(), {outbound_, 2, 12}, address, kRun, log_);
  }
  // Backdates a file's last write by `seconds`.
  static void Age(const std::string& path, int seconds) {
    std::filesystem::last_write_time(
        path, std::filesystem::last_write_time(path) - std::chrono::seconds(seconds));
  }

  TempDir dir_;
  const std::string outbound_ = dir_ / "outb";
  const std::string flag_ = dir_ / "outb/01cf0034.bsy";
  RunLog log_;  // never opened
};

TEST_F(BusyLockTest, TakesAFreeFlagAndReleasesIt) {
  BusyLock lock = Take();
  EXPECT_EQ(BusyLock::kTaken, lock.outcome);
  EXPECT_EQ(flag_, lock.path);
  EXPECT_TRUE(lock.held);
  EXPECT_TRUE(lock.may_touch);
  EXPECT_EQ(BusyFlagText(300), ReadFile(flag_));
  ReleaseBusyFlag(RealFileSystem(), &lock, log_);
  EXPECT_FALSE(Exists(flag_));
  EXPECT_FALSE(lock.held);
}

TEST_F(BusyLockTest, JudgesAFlagThatIsThere) {
  const struct {
    const char* label;
    std::string bytes;
    int age;
    BusyLock::Outcome want;
    bool may_touch;
    std::string left;  // the flag after the release
  } kCases[] = {
      {"the tosser's", "100\n", 5, BusyLock::kCaller, true, "100\n"},
      {"crashmail's, empty", "", 5, BusyLock::kCaller, true, ""},
      {"a mailer's", "400\n", 5, BusyLock::kStranger, false, "400\n"},
      {"empty, before the tosser", "", 3600, BusyLock::kStranger, false, ""},
      {"a mailer's, stale", "400\n", 13 * 3600, BusyLock::kTakenOverStale, true, "-"},
      {"this run's id", "300\n", 5, BusyLock::kTakenOverDead, true, "-"},
      {"a dead run's", BusyFlagText(400), 5, BusyLock::kTakenOverDead, true, "-"},
      {"a dead run's, past the timeout", BusyFlagText(400), 13 * 3600, BusyLock::kTakenOverDead,
       true, "-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(flag_, c.bytes);
    Age(flag_, c.age);
    BusyLock lock = Take();
    EXPECT_EQ(c.want, lock.outcome);
    EXPECT_EQ(c.may_touch, lock.may_touch);
    if (c.want == BusyLock::kTakenOverStale) {
      EXPECT_EQ(BusyFlagText(300), ReadFile(flag_));
    }
    ReleaseBusyFlag(RealFileSystem(), &lock, log_);
    EXPECT_EQ(c.left != "-", Exists(flag_));
    if (c.left != "-") {
      EXPECT_EQ(c.left, ReadFile(flag_));
    }
    std::filesystem::remove(flag_);
  }
}

TEST_F(BusyLockTest, CreatesTheZoneAndPointDirectoriesButNotTheOutbound) {
  BusyLock point = TakeBusyFlag(RealFileSystem(), {outbound_, 2, 12}, {1, 463, 52, 7}, kRun, log_);
  EXPECT_EQ(BusyLock::kTaken, point.outcome);
  EXPECT_EQ(BusyFlagText(300), ReadFile(dir_ / "outb.001/01cf0034.pnt/00000007.bsy"));
  ReleaseBusyFlag(RealFileSystem(), &point, log_);

  const BusyLock missing =
      TakeBusyFlag(RealFileSystem(), {dir_ / "nowhere", 2, 12}, kNode, kRun, log_);
  EXPECT_EQ(BusyLock::kCannotTake, missing.outcome);
  EXPECT_FALSE(missing.held);
  EXPECT_FALSE(missing.may_touch);
  EXPECT_FALSE(Exists(dir_ / "nowhere"));
}

TEST_F(BusyLockTest, LeavesAFlagThatIsNoLongerItsOwn) {
  BusyLock lock = Take();
  // Another program took the link over: removed this run's flag and made its own.
  testing::TakeAway(flag_);
  WriteFile(flag_, "400\n");
  ReleaseBusyFlag(RealFileSystem(), &lock, log_);
  EXPECT_EQ("400\n", ReadFile(flag_));
}

// The real file system, where something happens to the flag just before a
// run takes it over.
class RacingFileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view)>& wanted,
                 const std::function<void(const FileInfo&)>& consume) override {
    RealFileSystem().ListFiles(dir, wanted, consume);
  }
  FileStatus StatFile(const std::string& path) override { return RealFileSystem().StatFile(path); }
  bool MakeDirectory(const std::string& path) override { return RealFileSystem().MakeDirectory(path); }
  bool MakePrivateDirectory(const std::string& path) override {
    return RealFileSystem().MakePrivateDirectory(path);
  }
  bool RemoveFile(const std::string& path) override { return RealFileSystem().RemoveFile(path); }
  bool RemoveTree(const std::string& path) override { return RealFileSystem().RemoveTree(path); }
  bool CreateNewFile(const std::string& path, std::string_view bytes, FileLock* lock) override {
    return RealFileSystem().CreateNewFile(path, bytes, lock);
  }
  bool RemoveFileIfSame(const std::string& path, const FileVersion& version) override {
    if (meanwhile) std::exchange(meanwhile, nullptr)();
    return RealFileSystem().RemoveFileIfSame(path, version);
  }
  bool AppendToFile(const std::string& path, std::string_view bytes, NameRefusal* refusal) override {
    return RealFileSystem().AppendToFile(path, bytes, refusal);
  }
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    return RealFileSystem().RenameNoReplace(from, to);
  }
  bool ReplaceFile(const std::string& from, const std::string& to) override {
    return RealFileSystem().ReplaceFile(from, to);
  }
  bool ExchangeFiles(const std::string& a, const std::string& b) override {
    return RealFileSystem().ExchangeFiles(a, b);
  }
  CopyResult CopyFile(const HeldFile& from, const std::string& to) override {
    return RealFileSystem().CopyFile(from, to);
  }
  bool SetWriteTime(const std::string& path, int64_t seconds) override {
    return RealFileSystem().SetWriteTime(path, seconds);
  }
  std::optional<int64_t> WriteTime(const std::string& path) override {
    return RealFileSystem().WriteTime(path);
  }

  std::function<void()> meanwhile;  // once, before the next RemoveFileIfSame
};

// Between the look at a flag judged stale (or a dead run's) and its removal,
// another takes the link: the flag written meanwhile stays, and the run
// takes the link for busy.
TEST_F(BusyLockTest, TakesOverOnlyTheFlagItJudged) {
  FileLock other_run;  // a run that took the flag over first, alive and holding it
  const struct {
    const char* label;
    std::string found;
    int age;
    std::function<void()> meanwhile;
    std::string left;
  } kCases[] = {
      {"a mailer's fresh flag, a stale one removed first", "400\n", 13 * 3600,
       [this] {
         std::filesystem::remove(flag_);
         WriteFile(flag_, "500\n");
       },
       "500\n"},
      {"another run took over the dead run's flag", BusyFlagText(400), 5,
       [&] {
         std::filesystem::remove(flag_);
         ASSERT_TRUE(RealFileSystem().CreateNewFile(flag_, BusyFlagText(600), &other_run));
       },
       BusyFlagText(600)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    WriteFile(flag_, c.found);
    Age(flag_, c.age);
    RacingFileSystem racing;
    racing.meanwhile = c.meanwhile;
    BusyLock lock = TakeBusyFlag(racing, {outbound_, 2, 12}, kNode, kRun, log_);
    EXPECT_EQ(BusyLock::kStranger, lock.outcome);
    EXPECT_FALSE(lock.may_touch);
    EXPECT_FALSE(lock.held);
    EXPECT_EQ(c.left, ReadFile(flag_));
    ReleaseBusyFlag(racing, &lock, log_);
    EXPECT_EQ(c.left, ReadFile(flag_));
    other_run.Release();
    std::filesystem::remove(flag_);
  }
}

TEST_F(BusyLockTest, NoOutboundTakesNothing) {
  const BusyLock lock = TakeBusyFlag(RealFileSystem(), {"", 2, 12}, kNode, kRun, log_);
  EXPECT_EQ(BusyLock::kNoOutbound, lock.outcome);
  EXPECT_TRUE(lock.may_touch);
  EXPECT_FALSE(lock.held);
}

TEST(CurrentRunProcesses, NamesThisProcessAndItsCaller) {
  const RunProcesses processes = CurrentRunProcesses();
  EXPECT_NE(0u, processes.own);
  if (processes.callers.empty() && !testing::kPosix) {
    GTEST_SKIP() << "started from outside Windows, as under Wine: no Windows process called it";
  }
  ASSERT_FALSE(processes.callers.empty());
  EXPECT_NE(processes.own, processes.callers.front());
  ASSERT_TRUE(processes.oldest_caller_age_seconds);
  EXPECT_GE(*processes.oldest_caller_age_seconds, 0);
}

}  // namespace
}  // namespace quillox
