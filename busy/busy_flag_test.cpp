#include "busy/busy_flag.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::NativePath;

TEST(BusyFlagPath, FollowsTheOutboundLayout) {
  const struct {
    LinkAddress address;
    int32_t outbound_zone;
    const char* outbound;
    const char* want;
  } kCases[] = {
      {{2, 463, 52, 0}, 2, "/outb", "/outb/01cf0034.bsy"},
      {{2, 463, 52, 0}, 2, "/outb/", "/outb/01cf0034.bsy"},
      {{2, 463, 52, 7}, 2, "/outb", "/outb/01cf0034.pnt/00000007.bsy"},
      {{2, 5020, 1398, 11}, 2, "/outb", "/outb/139c0576.pnt/0000000b.bsy"},
      {{1, 100, 200, 0}, 2, "/outb", "/outb.001/006400c8.bsy"},
      {{4095, 1, 1, 0}, 2, "/outb", "/outb.fff/00010001.bsy"},
      {{3, 65535, 65535, 65535}, 2, "/outb", "/outb.003/ffffffff.pnt/0000ffff.bsy"},
      {{1, 100, 200, 0}, 0, "/outb", "/outb/006400c8.bsy"},
      {{2, 0, 0, 0}, 2, "/var/spool/ftn/outb", "/var/spool/ftn/outb/00000000.bsy"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(NativePath(c.want), BusyFlagPath(NativePath(c.outbound), c.outbound_zone, c.address));
  }
}

TEST(BusyFlagDirectories, AreTheZoneAndThePointDirectories) {
  const struct {
    LinkAddress address;
    std::vector<std::string> want;
  } kCases[] = {
      {{2, 463, 52, 0}, {}},
      {{2, 463, 52, 7}, {"/outb/01cf0034.pnt"}},
      {{1, 463, 52, 0}, {"/outb.001"}},
      {{1, 463, 52, 7}, {"/outb.001", "/outb.001/01cf0034.pnt"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want.empty() ? "none" : c.want.back());
    std::vector<std::string> want;
    for (const std::string& dir : c.want) want.push_back(NativePath(dir));
    EXPECT_EQ(want, BusyFlagDirectories(NativePath("/outb"), 2, c.address));
  }
}

TEST(ParseBusyFlag, ReadsTheProcessIdAsThePeersWriteIt) {
  const struct {
    std::string bytes;
    std::optional<uint32_t> want;
  } kCases[] = {
      {"16924\n", 16924},  // binkd
      {"16924", 16924},
      {" 16924 \r\n", 16924},
      {"", std::nullopt},  // crashmail
      {"\n", std::nullopt},
      {"0\n", std::nullopt},
      {"4294967295\n", 4294967295u},
      {"4294967296\n", std::nullopt},
      {"99999999999\n", std::nullopt},
      {"16924 binkd\n", std::nullopt},
      {"pid 16924", std::nullopt},
      {"-5", std::nullopt},
      {std::string("12\0", 3), std::nullopt},
      {"12\n34\n", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.want, ParseBusyFlag(c.bytes));
  }
  EXPECT_EQ(ParseBusyFlag(BusyFlagText(4242)), 4242u);
}

TEST(IsOwnFlagText, TellsThisProgramsFlagsFromOthers) {
  EXPECT_TRUE(IsOwnFlagText(BusyFlagText(4242)));
  EXPECT_TRUE(IsOwnFlagText("4242\r\nquillox\r\n"));
  for (const char* other :
       {"4242\n", "", "quillox\n", "4242 xquillox\n", "binkd\n", "4242\nquillox\nquillox\n"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(IsOwnFlagText(other));
  }
}

TEST(JudgeBusyFlag, TellsTheCallersFlagFromAStrangers) {
  // quillox 300, run through the shell 200 by the tosser 100, which started 60 s ago.
  const RunProcesses run{300, {200, 100}, 60};
  const RunProcesses orphan{300, {}, std::nullopt};
  const int64_t hour = 3600;
  struct Found {
    std::optional<uint32_t> pid;
    std::optional<int64_t> age_seconds;
    bool empty = false;
  };
  const struct {
    const char* label;
    Found flag;
    RunProcesses processes;
    int32_t timeout;
    BusyHolder want;
  } kCases[] = {
      {"names this run", {300, 5}, run, 12, BusyHolder::kOwn},
      {"names the tosser", {100, 5}, run, 12, BusyHolder::kCaller},
      {"names the shell", {200, 5}, run, 12, BusyHolder::kCaller},
      {"names another process", {400, 5}, run, 12, BusyHolder::kStranger},
      {"the tosser's own and old", {100, 13 * hour}, run, 12, BusyHolder::kCaller},
      {"another's, past the timeout", {400, 12 * hour + 1}, run, 12, BusyHolder::kStale},
      {"another's, at the timeout", {400, 12 * hour}, run, 12, BusyHolder::kStranger},
      {"timeout 0: never stale", {400, 999 * hour}, run, 0, BusyHolder::kStranger},
      {"timeout 1", {400, hour + 1}, run, 1, BusyHolder::kStale},
      {"written ahead of the clock", {400, -hour}, run, 12, BusyHolder::kStranger},
      {"no age", {400, std::nullopt}, run, 12, BusyHolder::kStranger},
      {"empty, written after the tosser started", {std::nullopt, 30, true}, run, 12, BusyHolder::kCaller},
      {"empty, in the tosser's first second", {std::nullopt, 61, true}, run, 12, BusyHolder::kCaller},
      {"empty, written before the tosser started",
       {std::nullopt, 62, true},
       run,
       12,
       BusyHolder::kStranger},
      {"empty and old", {std::nullopt, 13 * hour, true}, run, 12, BusyHolder::kStale},
      {"empty, no callers known", {std::nullopt, 1, true}, orphan, 12, BusyHolder::kStranger},
      {"empty, no age", {std::nullopt, std::nullopt, true}, run, 12, BusyHolder::kStranger},
      // Another program that writes its name, or its id in a form of its own.
      {"text naming no process, written just now", {std::nullopt, 1}, run, 12, BusyHolder::kStranger},
      {"text naming no process, and old", {std::nullopt, 13 * hour}, run, 12, BusyHolder::kStale},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    BusyFlagFacts flag;
    flag.pid = c.flag.pid;
    flag.age_seconds = c.flag.age_seconds;
    flag.empty = c.flag.empty;
    EXPECT_EQ(c.want, JudgeBusyFlag(flag, c.processes, c.timeout));
  }
}

TEST(JudgeBusyFlag, KnowsARunOfItsOwnByItsLock) {
  const RunProcesses run{300, {200, 100}, 60};
  const int64_t hour = 3600;
  const struct {
    const char* label;
    bool ours;
    LockState lock;
    bool readable;
    std::optional<int64_t> age;
    BusyHolder want;
  } kCases[] = {
      {"a live run's", true, LockState::kHeld, true, 5, BusyHolder::kStranger},
      {"a live run's, however old", true, LockState::kHeld, true, 13 * hour, BusyHolder::kStranger},
      {"a dead run's, just written", true, LockState::kFree, true, 5, BusyHolder::kDeadRun},
      {"a run's where no lock can be told", true, LockState::kUnknown, true, 5,
       BusyHolder::kStranger},
      {"a run's, stale, where no lock can be told", true, LockState::kUnknown, true, 13 * hour,
       BusyHolder::kStale},
      {"another program's, nobody holding a lock", false, LockState::kFree, true, 5,
       BusyHolder::kStranger},
      {"a link or a directory, young", false, LockState::kUnknown, false, 5, BusyHolder::kStranger},
      {"a link or a directory, old", false, LockState::kUnknown, false, 13 * hour,
       BusyHolder::kStranger},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    BusyFlagFacts flag;
    flag.pid = c.readable ? std::optional<uint32_t>(400) : std::nullopt;
    flag.age_seconds = c.age;
    flag.ours = c.ours;
    flag.lock = c.lock;
    flag.readable = c.readable;
    EXPECT_EQ(c.want, JudgeBusyFlag(flag, run, 12));
  }
}

TEST(MayTouchBundles, NotWhileAStrangerHoldsTheLink) {
  EXPECT_TRUE(MayTouchBundles(BusyHolder::kOwn));
  EXPECT_TRUE(MayTouchBundles(BusyHolder::kCaller));
  EXPECT_TRUE(MayTouchBundles(BusyHolder::kStale));
  EXPECT_FALSE(MayTouchBundles(BusyHolder::kStranger));
}

}  // namespace
}  // namespace quillox
