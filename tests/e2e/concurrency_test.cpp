// Runs at the same time, as tossers started by several mailers make them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

const char kOpening[] = "Quillox  v1.3b/w32. Открытие лога. ";
const char kClosing[] = "Quillox  v1.3b/w32. Закрытие лога. ";

// A run log made only of whole runs: each from its opening line to its
// closing line and the empty line after it, every line with its timestamp.
std::vector<std::vector<std::string>> WholeRuns(const std::string& cp866_log) {
  std::vector<std::vector<std::string>> runs;
  const std::vector<std::string> lines = Utf8Lines(cp866_log);
  const std::vector<std::string> texts = LogTexts(cp866_log);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (texts[i] == kOpening) runs.emplace_back();
    EXPECT_FALSE(runs.empty()) << "a line outside any run: " << lines[i];
    if (runs.empty()) continue;
    runs.back().push_back(texts[i]);
    if (texts[i].empty()) continue;
    EXPECT_TRUE(MatchesPattern(lines[i], "99/99 99:99:99 ")) << lines[i];
  }
  for (const auto& run : runs) {
    EXPECT_GE(run.size(), 3u);
    EXPECT_EQ(kClosing, run[run.size() - 2]);
    EXPECT_EQ("", run.back());
    EXPECT_EQ(1, std::count(run.begin(), run.end(), kOpening));
  }
  return runs;
}

TEST(ConcurrentRuns, RunLogHeldByAnotherRunKeepsItsLinesWhole) {
  RunDir run;
  std::filesystem::copy_file(HOLDING_ARCHIVER, run / Executable("holding"));
  run.HeaderPacket("first.pkt", 2, 463, 52, 0);
  run.HeaderPacket("second.pkt", 2, 5020, 1042, 0);
  std::filesystem::create_directory(run / "boxes");
  // The first run's archiver holds it, and its run log, open until "go" appears.
  run.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\n"
             "HOLD=@DIR/holding @DIR/ready @DIR/go\nPKZIP=" + run.StandIn() +
             "\n[2:463/*.*]\narc=HOLD\n");
  auto first = std::async(std::launch::async, [&run] {
    return run.Run({"00000000.WE0", "first.pkt"});
  });
  const bool held = WaitForFile(run / "ready");
  ProcessResult second;
  if (held) second = run.Run({"00000000.WE0", "second.pkt"});
  WriteFile(run / "go", "");
  ASSERT_TRUE(held);
  EXPECT_EQ(0, first.get().exit_code);
  EXPECT_EQ(0, second.exit_code);
  EXPECT_EQ(1u, run.Calls().size());  // the second run's archiver ran all the same

  const auto runs = WholeRuns(ReadFile(run / "quillox.log"));
  ASSERT_EQ(1u, runs.size());
  EXPECT_NE(runs[0].end(), std::find(runs[0].begin(), runs[0].end(), "Пакет для адреса: 2:463/52.0"));
  EXPECT_EQ("   код завершения архиватора - 0.", runs[0][runs[0].size() - 3]);
}

TEST(ConcurrentRuns, TwentyRunsDeletingIntoOneDeleteLog) {
  constexpr int kRuns = 20;
  constexpr int kBundlesPerRun = 25;
  RunDir run;
  run.Config("[general]\nLogFile=quillox.log\nDeleteLogFile=@DIR/delete.log\n"
             "DefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" + run.StandIn() +
             "\n[2:463/*.*]\nMaxAge=3\n");
  std::vector<std::string> want;
  for (int node = 1; node <= kRuns; ++node) {
    run.HeaderPacket(std::to_string(node) + ".pkt", 2, 463, node, 0);
    const std::string box = run / ("boxes/2.463." + std::to_string(node) + ".0");
    std::filesystem::create_directories(box);
    for (int k = 0; k < kBundlesPerRun; ++k) {
      // Long names, so that a line split by another run's could not pass unseen.
      const std::string name = "aged-bundle-of-node-" + std::to_string(node) + "-number-" +
                               std::to_string(k) + std::string(100, 'x') + ".WE0";
      WriteFile(box + "/" + name, std::string(42, 'b'));
      ASSERT_TRUE(SetLastWriteTimeUtc(box + "/" + name, "2000-09-10 10:00:00"));
      want.push_back(",2:463/" + std::to_string(node) + ".0," + name + ",42,09/10/00 10:00:00");
    }
  }

  std::vector<std::future<ProcessResult>> runs;
  for (int node = 1; node <= kRuns; ++node) {
    runs.push_back(std::async(std::launch::async, [&run, node] {
      return run.Run({"00000000.WE0", std::to_string(node) + ".pkt"});
    }));
  }
  for (auto& result : runs) EXPECT_EQ(0, result.get().exit_code);

  const std::string bytes = ReadFile(run / "delete.log");
  std::vector<std::string> got;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = bytes.substr(start, end - start);
    // Field 1 is today's date.
    EXPECT_TRUE(MatchesPattern(line, "99/99/99,")) << line;
    got.push_back(line.substr(8));
  }
  EXPECT_EQ("\r\n", bytes.substr(bytes.size() - 2));
  ASSERT_EQ(want.size(), got.size()) << "lines lost";
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(want, got);
  for (int node = 1; node <= kRuns; ++node) {
    // The aged bundles gone, the run's own there.
    const std::string box = run / ("boxes/2.463." + std::to_string(node) + ".0");
    EXPECT_EQ(1u, testing::BoxNames(box).size());
  }
  // The runs that found the run log held lost their lines; the others' stand whole.
  const auto logged = WholeRuns(ReadFile(run / "quillox.log"));
  EXPECT_GE(logged.size(), 1u);
  EXPECT_LE(logged.size(), static_cast<size_t>(kRuns));
}

}  // namespace
}  // namespace quillox::testing
