// What a run costs, as medians over repeated runs and as ratios measured in
// the same run:
//   bench [ROUNDS]
// - the whole run of quillox with an archiver that exits at once, against
//   that archiver started alone by the same launcher, run log off and on;
// - the purge over fileboxes of 1,000, 10,000 and 100,000 files;
// - the section choice among 1,000, 10,000 and 100,000 link sections;
// - the peak resident memory of whole runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "config/profile.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/purge.h"
#include "log/run_log.h"
#include "platform/files.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MillisecondsOf(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Starts a program in `dir`, its output on /dev/null, waits for it, and
// returns how long that took in milliseconds.
double Launch(const std::vector<std::string>& argv, const std::string& dir, int want_exit = 0) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  int status = 0;
  const double ms = MillisecondsOf([&] {
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
      std::perror(args[0]);
      std::exit(1);
    }
    waitpid(pid, &status, 0);
  });
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != want_exit) {
    std::fprintf(stderr, "%s ended with status %d\n", args[0], status);
    std::exit(1);
  }
  return ms;
}

// The peak resident memory of a program in KiB, the larger of its own and its
// archiver's, as GNU time reports it. (A child started by posix_spawn counts
// the memory of the large process that started it.)
long PeakMemory(std::vector<std::string> argv, const fs::path& dir) {
  const std::string report = (dir / "peak-memory").string();
  argv.insert(argv.begin(), {"/usr/bin/time", "-f", "%M", "-o", report});
  long peak = 0;
  for (int i = 0; i < 5; ++i) {
    Launch(argv, dir);
    std::ifstream(report) >> peak;
  }
  return peak;
}

const char kLinkSection[] = "[2:463/*.*]\nMaxAge=7\n";

// A directory set up as a sysop would: the executable, its Quillox.cfg and a real packet.
class RunDir {
 public:
  // `general` goes into section [general], `sections` after the archiver's.
  RunDir(const fs::path& base, const std::string& name, const std::string& general,
         const std::string& sections)
      : path_(base / name) {
    fs::create_directories(path_ / "boxes");
    fs::copy_file(QUILLOX_BINARY, path_ / "quillox");
    fs::copy_file(std::string(QUILLOX_TEST_DATA) + "/netmail-to-2.463.52.0.pkt", path_ / "a.pkt");
    WriteFile(path_ / "Quillox.cfg", "[general]\n" + general + "DefaultFileBox=" + path_.string() +
                                         "/boxes/@LTMAIL\n[compress]\nPKZIP=" EXIT_AT_ONCE "\n" + sections);
  }
  std::vector<std::string> Command() const { return {(path_ / "quillox").string(), "00000000.WE0", "a.pkt"}; }
  double Run() const { return Launch(Command(), path_); }
  long Peak() const { return PeakMemory(Command(), path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// Empty files of bundle names with the current time, which no purge deletes.
void FillFilebox(const fs::path& dir, int files) {
  fs::create_directories(dir);
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "%08X.WE0", i);
    close(open((dir / name).c_str(), O_WRONLY | O_CREAT, 0666));
  }
}

// Link sections that no packet here is addressed to.
std::string LinkSections(int count) {
  std::string text;
  for (int node = 1; node <= count; ++node) {
    text += "[2:5020/" + std::to_string(node) + ".0]\nFileBox=/boxes/@LTMAIL\nMaxAge=7\n";
  }
  return text;
}

std::string ReadLog(const RunDir& dir) {
  std::ifstream in(dir / "quillox.log", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

void WholeRuns(const fs::path& base, int rounds) {
  const std::string exit_at_once = EXIT_AT_ONCE;
  const RunDir log_off(base, "log-off", "", kLinkSection);
  const RunDir log_on(base, "log-on", "LogFile=quillox.log\n", kLinkSection);
  // The first run makes the filebox; every later one finds it and purges it.
  log_off.Run();
  log_on.Run();
  const size_t lines_before = CountOf(ReadLog(log_on), "\r\n");

  const std::string quillox = (log_off / "quillox").string();
  std::vector<double> alone, start, off, on;
  for (int round = 0; round < rounds; ++round) {
    alone.push_back(Launch({exit_at_once}, base));
    start.push_back(Launch({quillox}, log_off.path(), 255));
    off.push_back(log_off.Run());
    on.push_back(log_on.Run());
  }
  const std::string log = ReadLog(log_on);
  // Every line but the empty one after the closing line costs a pause.
  const double pauses = static_cast<double>(CountOf(log, "\r\n") - lines_before) / rounds - 1;

  const double base_ms = Median(alone);
  std::printf("Whole run against the archiver alone, medians of %d rounds:\n", rounds);
  std::printf("  archiver alone      %7.3f ms\n", base_ms);
  std::printf("  quillox, start only %7.3f ms  (no usable command line: banner, usage text, exit)\n",
              Median(start));
  std::printf("  quillox, log off    %7.3f ms  overhead %6.3f ms  ratio %5.2f  (target: overhead within 1 ms)\n",
              Median(off), Median(off) - base_ms, Median(off) / base_ms);
  std::printf("  quillox, log on     %7.3f ms  overhead %6.3f ms  ratio %5.2f  (%.0f lines, %.0f ms of pauses;"
              " target: overhead within %.0f ms)\n",
              Median(on), Median(on) - base_ms, Median(on) / base_ms, pauses, pauses, pauses + 1);
  std::printf("  peak resident memory: archiver alone %ld KiB, log off %ld KiB, log on %ld KiB"
              "  (target: under 4096 KiB)\n\n",
              PeakMemory({exit_at_once}, base), log_off.Peak(), log_on.Peak());
}

void WholeRunsWithLargeInput(const fs::path& base) {
  const RunDir plain(base, "plain", "", kLinkSection);
  const RunDir files(base, "files", "", kLinkSection);
  FillFilebox(files / "boxes/2.463.52.0", 100000);
  const RunDir sections(base, "sections", "", LinkSections(10000));
  plain.Run();
  sections.Run();
  std::printf("Whole runs with large input, log off, medians of 9, and peak resident memory:\n");
  const struct {
    const char* what;
    const RunDir* dir;
  } kRuns[] = {{"an empty filebox", &plain},
               {"a filebox of 100,000 files", &files},
               {"10,000 link sections", &sections}};
  double empty_ms = 0;
  for (const auto& run : kRuns) {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) ms.push_back(run.dir->Run());
    if (run.dir == &plain) empty_ms = Median(ms);
    std::printf("  %-28s %8.3f ms  %+8.3f ms  %6ld KiB\n", run.what, Median(ms), Median(ms) - empty_ms,
                run.dir->Peak());
  }
  std::printf("\n");
}

void Purges(const fs::path& base) {
  std::printf("Purge of a filebox of day-of-week bundles none of which is aged, in process, medians of 15:\n");
  for (const int files : {1000, 10000, 100000}) {
    const fs::path dir = base / ("box-" + std::to_string(files));
    FillFilebox(dir, files);
    quillox::RunLog log;  // never opened: the purge's own work alone
    const quillox::PurgeTarget target{dir.string(), 7, "2:463/52.0", std::nullopt};
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
      ms.push_back(MillisecondsOf([&] { PurgeAgedBundles(target, quillox::RealFileSystem(), log); }));
    }
    std::printf("  %7d files  %8.3f ms  %6.3f us per file%s\n", files, Median(ms), Median(ms) * 1000 / files,
                files == 100000 ? "  (target: within 150 ms)" : "");
  }
  std::printf("\n");
}

void SectionChoices(const fs::path& base) {
  std::printf("Configuration read, section choice and link settings, in process, medians of 15:\n");
  for (const int count : {1000, 10000, 100000}) {
    const std::string path = (base / ("sections-" + std::to_string(count) + ".cfg")).string();
    WriteFile(path, "[general]\nLogFile=no log\n" + LinkSections(count));
    quillox::RunLog log;
    std::vector<double> ms;
    for (int i = 0; i < 15; ++i) {
      ms.push_back(MillisecondsOf([&] {
        quillox::ConfigFile config(path);
        quillox::GeneralSettings general;
        quillox::ReadLogSettings(config, "/opt/quillox/", &general);
        quillox::ReadGeneralSettings(config, "/opt/quillox/", &general);
        // An address with no section of its own tries every level.
        const std::string section = quillox::SelectLinkSection(config, {2, 463, 52, 7}, log);
        quillox::ReadLinkSettings(config, section, general);
      }));
    }
    std::printf("  %7d sections  %8.3f ms  %6.3f us per section%s\n", count, Median(ms),
                Median(ms) * 1000 / count, count == 10000 ? "  (target: within 10 ms)" : "");
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
  setenv("LC_ALL", "C", 1);
  const fs::path base = fs::temp_directory_path() / ("quillox-bench-" + std::to_string(getpid()));
  fs::create_directories(base);
  WholeRuns(base, rounds);
  WholeRunsWithLargeInput(base);
  Purges(base);
  SectionChoices(base);
  fs::remove_all(base);
}
