// Runs whose turn at the delete log another process holds (Windows only):
// runs that delete bundles queue for the file through named mutexes, at the
// next queue past one whose holder hangs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

const char kMissedTurn[] = "   очередь к журналу удалений стоит, пишем в обход неё.";

// A process holding a turn of `file`, that of its queue `queue`: hung until
// Release(), at work on the file for two seconds, or abandoned at once; or
// holding the file itself open until Release().
class TurnHolder {
 public:
  enum Kind { kHung, kBusy, kAbandoned, kFile };
  TurnHolder(const std::string& file, const std::string& dir, Kind kind, int queue = 0)
      : ready_file_(dir + "\\ready-" + std::to_string(queue)),
        go_file_(dir + "\\go-" + std::to_string(queue)) {
    std::vector<std::string> argv = {TURN_HOLDER, "--queue", std::to_string(queue)};
    if (kind == kBusy) argv.insert(argv.end(), {"--busy", "2000"});
    if (kind == kFile) argv.push_back("--file");
    argv.insert(argv.end(), {file, ready_file_});
    if (kind == kHung || kind == kFile) argv.push_back(go_file_);
    holder_ = std::async(std::launch::async, [argv, dir] { return RunProcess(argv, {}, dir); });
    ready_ = WaitForFile(ready_file_);
    if (kind == kAbandoned && ready_) ended_ = holder_.get().exit_code;
  }
  ~TurnHolder() { Release(); }
  bool ready() const { return ready_; }
  int Release() {
    if (holder_.valid()) {
      WriteFile(go_file_, "");
      ended_ = holder_.get().exit_code;
    }
    return ended_;
  }

 private:
  std::string ready_file_;
  std::string go_file_;
  std::future<ProcessResult> holder_;
  bool ready_ = false;
  int ended_ = -1;
};

// A run directory whose link 2:463/`node` has `count` aged bundles, deleting
// into `delete_log`; returns the delete log lines they make, field 1 left out.
std::vector<std::string> AgedBundles(RunDir& run, const std::string& delete_log, int node,
                                     int count) {
  run.Config("[general]\nLogFile=quillox.log\nDeleteLogFile=" + delete_log +
             "\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" + run.StandIn() +
             "\n[2:463/*.*]\nMaxAge=3\n");
  run.HeaderPacket("net.pkt", 2, 463, node, 0);
  const std::string box = run / ("boxes/2.463." + std::to_string(node) + ".0");
  std::filesystem::create_directories(box);
  std::vector<std::string> want;
  for (int k = 0; k < count; ++k) {
    const std::string name = "aged-" + std::to_string(node) + "-" + std::to_string(k) + ".WE0";
    WriteFile(box + "/" + name, std::string(42, 'b'));
    EXPECT_TRUE(SetLastWriteTimeUtc(box + "/" + name, "2000-09-10 10:00:00"));
    want.push_back(",2:463/" + std::to_string(node) + ".0," + name + ",42,09/10/00 10:00:00");
  }
  return want;
}

// The delete log's lines without field 1, today's date, sorted.
std::vector<std::string> DeleteLogLines(const std::string& path) {
  const std::string bytes = ReadFile(path);
  std::vector<std::string> got;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    EXPECT_TRUE(MatchesPattern(line, "99/99/99,")) << line;
    got.push_back(line.substr(8));
  }
  std::sort(got.begin(), got.end());
  return got;
}

long MissedTurnLines(const RunDir& run) {
  const std::vector<std::string> lines = run.Log();
  return std::count(lines.begin(), lines.end(), kMissedTurn);
}

TEST(DeleteLogTurn, HoldersThatHangWorkOrEndWithoutLettingGo) {
  // A hung holder costs a run one wait and one line in its log, then its
  // lines queue at the next queue, and past the last go where the turn is
  // free; a holder at work keeps the run waiting however long it takes; an
  // abandoned turn is the next run's at once.
  using Kind = TurnHolder::Kind;
  const struct {
    std::vector<Kind> queues;  // the holder of each queue from the first
    const char* what;
    long missed;
  } kCases[] = {
      {{Kind::kHung}, "hung", 1},
      {{Kind::kHung, Kind::kHung}, "hung in two queues", 1},
      {{Kind::kHung, Kind::kHung, Kind::kHung, Kind::kHung}, "hung in every queue", 1},
      {{Kind::kBusy}, "at work for longer than a wait", 0},
      {{Kind::kHung, Kind::kBusy}, "hung, and at work in the next queue", 1},
      {{Kind::kAbandoned}, "abandoned", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RunDir run;
    const std::string delete_log = run.Paths("@DIR/deleted.log");
    std::vector<std::string> want = AgedBundles(run, delete_log, 52, 100);
    std::vector<std::unique_ptr<TurnHolder>> holders;
    for (size_t queue = 0; queue < c.queues.size(); ++queue) {
      holders.push_back(std::make_unique<TurnHolder>(delete_log, run.path(), c.queues[queue],
                                                     static_cast<int>(queue)));
      ASSERT_TRUE(holders.back()->ready());
    }
    EXPECT_EQ(0, run.Run({"00000000.WE0", "net.pkt"}).exit_code);
    for (auto& holder : holders) EXPECT_EQ(0, holder->Release());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, DeleteLogLines(delete_log));
    EXPECT_EQ(c.missed, MissedTurnLines(run));
  }
}

TEST(DeleteLogTurn, AProgramHoldingTheFileCostsTheRunItsLinesNotItsEnd) {
  // Runs wait for the file a while, not for good: what another program holds
  // open, sharing no writing, no run can append to meanwhile.
  RunDir run;
  const std::string delete_log = run.Paths("@DIR/deleted.log");
  WriteFile(delete_log, "earlier line\r\n");
  AgedBundles(run, delete_log, 52, 100);
  TurnHolder holder(delete_log, run.path(), TurnHolder::kFile);
  ASSERT_TRUE(holder.ready());
  EXPECT_EQ(0, run.Run({"00000000.WE0", "net.pkt"}).exit_code);
  EXPECT_EQ(0, holder.Release());
  for (const auto& entry : std::filesystem::directory_iterator(run / "boxes/2.463.52.0")) {
    EXPECT_NE(0u, entry.path().filename().string().rfind("aged-", 0)) << entry.path();
  }
  EXPECT_EQ("earlier line\r\n", ReadFile(delete_log));
  EXPECT_EQ(0, MissedTurnLines(run));
}

TEST(DeleteLogTurn, OverlappingRunsLoseNoLineToAHungHolder) {
  // Enough runs that on two processors a line racing the others for the file
  // would lose it for longer than a line waits for a program holding it.
  constexpr int kRuns = 40;
  constexpr int kBundlesPerRun = 100;
  RunDir shared;
  const std::string delete_log = shared.Paths("@DIR/deleted.log");
  std::vector<std::unique_ptr<RunDir>> runs;
  std::vector<std::string> want;
  for (int node = 1; node <= kRuns; ++node) {
    runs.push_back(std::make_unique<RunDir>());
    const std::vector<std::string> lines =
        AgedBundles(*runs.back(), delete_log, node, kBundlesPerRun);
    want.insert(want.end(), lines.begin(), lines.end());
  }
  TurnHolder holder(delete_log, shared.path(), TurnHolder::kHung);
  ASSERT_TRUE(holder.ready());
  std::vector<std::future<ProcessResult>> results;
  for (auto& run : runs) {
    results.push_back(std::async(std::launch::async, [&run] {
      return run->Run({"00000000.WE0", "net.pkt"});
    }));
  }
  for (auto& result : results) EXPECT_EQ(0, result.get().exit_code);
  EXPECT_EQ(0, holder.Release());

  std::sort(want.begin(), want.end());
  const std::vector<std::string> got = DeleteLogLines(delete_log);
  EXPECT_EQ(want.size(), got.size()) << "lines lost";
  EXPECT_EQ(want, got);
  // Each run waited once for the turn, not once a line.
  for (const auto& run : runs) EXPECT_EQ(1, MissedTurnLines(*run));
}

}  // namespace
}  // namespace quillox::testing
