// Runs whose turn at the delete log another process holds (Windows only):
// runs that delete bundles take turns at the file through a named mutex.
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

const char kMissedTurn[] = "   не дождались очереди к журналу удалений, пишем без очереди.";

// A process holding the turn of `file`: until Release(), or abandoned at once.
class TurnHolder {
 public:
  enum Kind { kHung, kAbandoned };
  TurnHolder(const std::string& file, const std::string& dir, Kind kind) : dir_(dir) {
    std::vector<std::string> argv = {TURN_HOLDER, file, dir_ + "\\ready"};
    if (kind == kHung) argv.push_back(dir_ + "\\go");
    holder_ = std::async(std::launch::async, [argv, this] { return RunProcess(argv, {}, dir_); });
    ready_ = WaitForFile(dir_ + "\\ready");
    if (kind == kAbandoned && ready_) ended_ = holder_.get().exit_code;
  }
  ~TurnHolder() { Release(); }
  bool ready() const { return ready_; }
  int Release() {
    if (holder_.valid()) {
      WriteFile(dir_ + "\\go", "");
      ended_ = holder_.get().exit_code;
    }
    return ended_;
  }

 private:
  std::string dir_;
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

TEST(DeleteLogTurn, HolderThatHangsOrEndsWithoutLettingGo) {
  // A hung holder costs a run one wait, then its lines go without turns; an
  // abandoned turn is the next run's at once.
  const struct {
    TurnHolder::Kind kind;
    const char* what;
    long missed;
  } kCases[] = {
      {TurnHolder::kHung, "hung", 1},
      {TurnHolder::kAbandoned, "abandoned", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    RunDir run;
    const std::string delete_log = run.Paths("@DIR/deleted.log");
    std::vector<std::string> want = AgedBundles(run, delete_log, 52, 100);
    TurnHolder holder(delete_log, run.path(), c.kind);
    ASSERT_TRUE(holder.ready());
    EXPECT_EQ(0, run.Run({"00000000.WE0", "net.pkt"}).exit_code);
    EXPECT_EQ(0, holder.Release());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, DeleteLogLines(delete_log));
    EXPECT_EQ(c.missed, MissedTurnLines(run));
  }
}

TEST(DeleteLogTurn, OverlappingRunsLoseNoLineToAHungHolder) {
  constexpr int kRuns = 24;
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
