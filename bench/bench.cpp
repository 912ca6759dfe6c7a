// What a run of quillox costs against its floor: small C programs that do the
// same system work without the product, run in turn with it, round by round
// (the machine's speed drifts, so an overhead or an extra cost is the median
// of the differences taken within a round; a ratio is the first median over
// the second).
//   bench [ROUNDS [PURGE_ROUNDS]]
// ROUNDS (300) for the whole runs, the link sections and the real bundle;
// PURGE_ROUNDS (15) for the purges of 100,000 files and the queue of 10,000
// fileboxes. Prints the medians, then the README's table in Markdown. Passes or fails nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kC = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
const std::vector<std::string> kUtf8 = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
const char kLinkSection[] = "[2:463/*.*]\nMaxAge=7\n";
const char kSevenZip[] = "/usr/bin/7zz a -tzip -bd -y";

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env = kC;
  std::string dir = "/";
};

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Runs the command, its input and output on /dev/null, and returns how long it took
// from start to exit in milliseconds. A command that fails ends the bench.
double Milliseconds(Command command) {
  std::vector<char*> argv = CStrings(command.argv);
  std::vector<char*> env = CStrings(command.env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str());
  const double start = Now();
  pid_t pid;
  int status = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0;
  if (started) waitpid(pid, &status, 0);
  const double end = Now();
  posix_spawn_file_actions_destroy(&actions);
  if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s %s ended with status %d\n", argv[0], argv[1] ? argv[1] : "", status);
    std::exit(1);
  }
  return end - start;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// times[command][round] of each command run once a round, in turn, after a
// round to warm up; `before_each` goes before every run, untimed.
std::vector<std::vector<double>> Interleaved(const std::vector<Command>& commands, int rounds,
                                             const std::function<void()>& before_each = nullptr) {
  std::vector<std::vector<double>> times(commands.size());
  for (const Command& command : commands) {
    if (before_each) before_each();
    Milliseconds(command);
  }
  // Each round begins one command further on, so that none always follows the same one.
  for (int round = 0; round < rounds; ++round) {
    for (size_t step = 0; step < commands.size(); ++step) {
      const size_t i = (round + step) % commands.size();
      if (before_each) before_each();
      times[i].push_back(Milliseconds(commands[i]));
    }
  }
  return times;
}

// The median over the rounds of a[round] - b[round].
double MedianDifference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> differences;
  for (size_t i = 0; i < a.size(); ++i) differences.push_back(a[i] - b[i]);
  return Median(differences);
}

// The median peak resident memory of five runs, in KiB, as peak_memory
// measures it.
double PeakKib(const Command& command) {
  const std::string report =
      fs::temp_directory_path() / ("quillox-bench-peak-" + std::to_string(getpid()));
  std::vector<double> peaks;
  for (int i = 0; i < 5; ++i) {
    Command measured = command;
    measured.argv.insert(measured.argv.begin(), {PEAK_MEMORY, report});
    Milliseconds(measured);
    long peak = 0;
    std::ifstream(report) >> peak;
    peaks.push_back(static_cast<double>(peak));
  }
  fs::remove(report);
  return Median(peaks);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A directory set up as a sysop would: the executable, its Quillox.cfg and a
// real packet; the link's filebox is boxes/2.463.52.0.
class RunDir {
 public:
  // `general` goes into section [general], `archivers` into [compress],
  // `sections` after them.
  RunDir(const fs::path& base, const std::string& name, const std::string& general,
         const std::string& sections,
         const std::string& archivers = std::string("PKZIP=") + ADD_BYTE + "\n")
      : path_(base / name) {
    fs::create_directories(path_ / "boxes/2.463.52.0");
    fs::copy_file(QUILLOX_BINARY, path_ / "quillox");
    fs::copy_file(std::string(QUILLOX_TEST_DATA) + "/netmail-to-2.463.52.0.pkt", path_ / "a.pkt");
    WriteFile(config(), "[general]\n" + general + "DefaultFileBox=" + path_.string() +
                            "/boxes/@LTMAIL\n[compress]\n" + archivers + sections);
  }
  Command Run(const std::vector<std::string>& env = kC) const {
    return {{(path_ / "quillox").string(), "00000000.WE0", "a.pkt"}, env, path_.string()};
  }
  std::string filebox() const { return (path_ / "boxes/2.463.52.0").string(); }
  std::string config() const { return (path_ / "Quillox.cfg").string(); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

Command Floor(const char* program, std::vector<std::string> arguments,
              const std::vector<std::string>& env = kC, const std::string& dir = "/") {
  arguments.insert(arguments.begin(), program);
  return {arguments, env, dir};
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// `files` empty files with the current time, `bundles_in_100` of every
// hundred named as day-of-week bundles (which no purge deletes at that age),
// the others as packets.
void FillFilebox(const std::string& dir, int files, int bundles_in_100) {
  char name[32];
  for (int i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, i % 100 < bundles_in_100 ? "%08X.WE0" : "%08X.PKT", i);
    close(open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT, 0666));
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

std::string Ms(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, ms < 10 ? "%.3f ms" : "%.1f ms", ms);
  return text;
}

std::string MiB(double kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f MiB", kib / 1024);
  return text;
}

// A row of the README's table.
struct Row {
  std::string what;
  std::string quillox;
  std::string floor;
  double ratio;
  std::string target;
};

void WholeRuns(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir off(base, "log-off", "", kLinkSection);
  const RunDir on(base, "log-on", "LogFile=quillox.log\n", kLinkSection);
  // The first run makes the filebox; every later one finds it and purges it.
  Milliseconds(on.Run());
  const size_t lines_before = CountOf(ReadFile(on / "quillox.log"), "\r\n");
  Milliseconds(on.Run());
  // Every line but the empty one after the closing line begins with a pause.
  const size_t pauses = CountOf(ReadFile(on / "quillox.log"), "\r\n") - lines_before - 1;

  // The archiver alone gets words like those quillox gives it.
  const std::vector<std::string> archiver = {ADD_BYTE, off / "alone.WE0", "a.pkt"};
  const auto times = Interleaved(
      {
          {archiver, kC, off / ""},
          Floor(FLOOR_SPAWN, archiver, kC, off / ""),
          off.Run(kC),
          {archiver, kUtf8, off / ""},
          Floor(FLOOR_SPAWN, archiver, kUtf8, off / ""),
          off.Run(kUtf8),
          on.Run(kC),
          Floor(FLOOR_PAUSE, {std::to_string(pauses)}),
          Floor(FLOOR_PAUSE, {"0"}),
      },
      rounds);
  enum { kAlone, kFloor, kOff, kAloneUtf8, kFloorUtf8, kOffUtf8, kOn, kPauses, kNoPause };

  std::printf("Whole runs, the archiver add_byte, medians of %d rounds:\n", rounds);
  std::printf("  the archiver alone                       %s\n", Ms(Median(times[kAlone])).c_str());
  std::printf("  the floor (posix_spawn + waitpid)        %s\n", Ms(Median(times[kFloor])).c_str());
  std::printf("  quillox, log off, LC_ALL=C               %s\n", Ms(Median(times[kOff])).c_str());
  std::printf("  quillox, log off, LANG=C.UTF-8           %s\n",
              Ms(Median(times[kOffUtf8])).c_str());
  std::printf("  quillox, log on (%zu lines), LC_ALL=C     %s\n", pauses,
              Ms(Median(times[kOn])).c_str());
  std::printf("  %zu pauses of 1 ms                        %s over none\n\n", pauses,
              Ms(MedianDifference(times[kPauses], times[kNoPause])).c_str());

  const struct {
    const char* what;
    int alone, floor, quillox;
  } kOverheads[] = {
      {"log-off overhead over the archiver alone, `LC_ALL=C`", kAlone, kFloor, kOff},
      {"log-off overhead over the archiver alone, `LANG=C.UTF-8`", kAloneUtf8, kFloorUtf8,
       kOffUtf8},
  };
  for (const auto& o : kOverheads) {
    const double product = MedianDifference(times[o.quillox], times[o.alone]);
    const double floor = MedianDifference(times[o.floor], times[o.alone]);
    rows.push_back({o.what, Ms(product), Ms(floor) + " (posix_spawn + waitpid)", product / floor,
                    "≤ 1.15 × the floor"});
  }
  const double log_cost = MedianDifference(times[kOn], times[kOff]);
  const double pause_cost = MedianDifference(times[kPauses], times[kNoPause]);
  rows.push_back({"log-on minus log-off, " + std::to_string(pauses) + " lines", Ms(log_cost),
                  Ms(pause_cost) + " (" + std::to_string(pauses) + " pauses of 1 ms)",
                  log_cost / pause_cost, "≤ 1.02 × the floor"});
}

// The log-off run against a C program that does the system work a run
// cannot do without, starting the archiver with glibc's posix_spawnp.
void WholeRunAgainstItsFloor(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir run(base, "run-floor", "DefaultRepackFlag=repack.flg\n", kLinkSection);
  Milliseconds(run.Run());
  const auto times = Interleaved(
      {
          run.Run(),
          Floor(FLOOR_RUN,
                {run.config(), "a.pkt", run.filebox(), "repack.flg", "/bin/true",
                 run.filebox() + "/0CE1FFCC.WE0", "a.pkt"},
                kC, run / ""),
      },
      rounds);
  enum { kQuillox, kFloor };
  std::printf("A whole log-off run against its floor, the archiver /bin/true, medians of %d rounds:\n",
              rounds);
  std::printf("  the floor (a C program, posix_spawnp)    %s\n", Ms(Median(times[kFloor])).c_str());
  std::printf("  quillox, log off, LC_ALL=C               %s\n\n", Ms(Median(times[kQuillox])).c_str());
  rows.push_back({"a whole log-off run, `LC_ALL=C`", Ms(Median(times[kQuillox])),
                  Ms(Median(times[kFloor])) + " (the run's system work in C, posix_spawnp)",
                  Median(times[kQuillox]) / Median(times[kFloor]), "≤ 1.0 × the floor"});
}

void Purges(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir empty(base, "purge-empty", "", kLinkSection);
  const RunDir young(base, "purge-young", "", kLinkSection);
  const RunDir mixed(base, "purge-mixed", "", kLinkSection);
  FillFilebox(young.filebox(), 100000, 100);
  FillFilebox(mixed.filebox(), 100000, 1);

  const auto times = Interleaved(
      {
          empty.Run(),
          young.Run(),
          Floor(FLOOR_LISTING, {"all", empty.filebox()}),
          Floor(FLOOR_LISTING, {"all", young.filebox()}),
          mixed.Run(),
          Floor(FLOOR_LISTING, {"bundles", empty.filebox()}),
          Floor(FLOOR_LISTING, {"bundles", mixed.filebox()}),
      },
      rounds);
  enum { kEmpty, kYoung, kAllEmpty, kAllYoung, kMixed, kBundlesEmpty, kBundlesMixed };

  std::printf("Purges of 100,000 files, log off, medians of %d rounds:\n", rounds);
  std::printf("  quillox, an empty filebox                %s\n", Ms(Median(times[kEmpty])).c_str());
  std::printf("  quillox, 100,000 young bundles           %s\n", Ms(Median(times[kYoung])).c_str());
  std::printf("  quillox, 100,000 files, 1 %% bundles      %s\n",
              Ms(Median(times[kMixed])).c_str());
  std::printf("  readdir + fstatat, 100,000 files         %s\n",
              Ms(Median(times[kAllYoung])).c_str());
  std::printf("  readdir + stat of the 1,000 bundles      %s\n",
              Ms(Median(times[kBundlesMixed])).c_str());

  const double young_cost = MedianDifference(times[kYoung], times[kEmpty]);
  const double stat_all = MedianDifference(times[kAllYoung], times[kAllEmpty]);
  rows.push_back({"purge, 100,000 files, all young bundles", Ms(young_cost),
                  Ms(stat_all) + " (readdir + fstatat)", young_cost / stat_all,
                  "≤ 1.1 × the floor"});
  const double mixed_cost = MedianDifference(times[kMixed], times[kEmpty]);
  const double stat_bundles = MedianDifference(times[kBundlesMixed], times[kBundlesEmpty]);
  rows.push_back({"purge, 100,000 files, 1 % bundles", Ms(mixed_cost),
                  Ms(stat_bundles) + " (readdir + stat of the bundles)", mixed_cost / stat_bundles,
                  "≤ 1.3 × the floor"});

  const double empty_peak = PeakKib(empty.Run());
  const double young_peak = PeakKib(young.Run());
  const double floor_peak = PeakKib(Floor(FLOOR_LISTING, {"all", young.filebox()}));
  std::printf("  peak memory: an empty filebox %s, 100,000 files %s, readdir + fstatat %s\n\n",
              MiB(empty_peak).c_str(), MiB(young_peak).c_str(), MiB(floor_peak).c_str());
  rows.push_back({"peak memory of a 100,000-file purge", MiB(young_peak),
                  MiB(floor_peak) + " (readdir + fstatat)", young_peak / floor_peak,
                  "≤ 2 MiB (an empty filebox: " + MiB(empty_peak) + ")"});
}

void LinkSectionRuns(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir one(base, "sections-1", "", kLinkSection);
  // The link's own section after all the others, where a scan finds it last.
  const RunDir many(base, "sections-10000", "", LinkSections(10000) + kLinkSection);
  const RunDir most(base, "sections-100000", "", LinkSections(100000) + kLinkSection);
  const auto times = Interleaved(
      {
          one.Run(),
          many.Run(),
          Floor(FLOOR_CONFIG, {one.config(), "2:463/*.*"}),
          Floor(FLOOR_CONFIG, {many.config(), "2:463/*.*"}),
      },
      rounds);
  enum { kOne, kMany, kScanOne, kScanMany };

  std::printf("Link sections, log off, medians of %d rounds:\n", rounds);
  std::printf("  quillox, 1 section                       %s\n", Ms(Median(times[kOne])).c_str());
  std::printf("  quillox, 10,001 sections                 %s\n", Ms(Median(times[kMany])).c_str());
  std::printf("  one scan of 10,001 sections              %s over 1\n",
              Ms(MedianDifference(times[kScanMany], times[kScanOne])).c_str());
  const double extra = MedianDifference(times[kMany], times[kOne]);
  const double scan = MedianDifference(times[kScanMany], times[kScanOne]);
  rows.push_back({"10,000 link sections, extra time", Ms(extra),
                  Ms(scan) + " (one scan of the text)", extra / scan, "≤ 1.5 ms"});

  const double file_kib = static_cast<double>(fs::file_size(most.config())) / 1024;
  const double peak = PeakKib(most.Run());
  const double floor_peak = PeakKib(Floor(FLOOR_CONFIG, {most.config(), "2:463/*.*"}));
  std::printf("  peak memory with 100,000 sections: quillox %s, one scan %s, the file %s\n\n",
              MiB(peak).c_str(), MiB(floor_peak).c_str(), MiB(file_kib).c_str());
  rows.push_back({"peak memory with 100,000 sections", MiB(peak),
                  MiB(floor_peak) + " (one scan of the text)", peak / floor_peak,
                  "≤ " + MiB(file_kib + 2048) + " (the file's size + 2 MiB)"});
}

void RealBundle(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir zip(base, "seven-zip", "DefaultARC=7Z\n", kLinkSection,
                   std::string("7Z=") + kSevenZip + "\n");
  Milliseconds(zip.Run());
  std::string bundle;
  for (const auto& entry : fs::directory_iterator(zip.filebox())) bundle = entry.path().string();
  if (bundle.empty()) {
    std::fprintf(stderr, "quillox made no bundle with 7-Zip in %s\n", zip.filebox().c_str());
    std::exit(1);
  }
  // The command that quillox runs: 7-Zip's words, the bundle and the packet.
  std::vector<std::string> seven_zip = {"/usr/bin/7zz", "a", "-tzip", "-bd", "-y", bundle, "a.pkt"};
  const auto times = Interleaved(
      {
          zip.Run(),
          Floor(FLOOR_SPAWN, seven_zip, kC, zip / ""),
          {seven_zip, kC, zip / ""},
      },
      rounds, [&bundle] { fs::remove(bundle); });  // each run makes the bundle anew
  enum { kQuillox, kFloor, kAlone };

  std::printf("A real bundle: one packet packed by 7-Zip, log off, medians of %d rounds:\n",
              rounds);
  std::printf("  7-Zip alone                              %s\n", Ms(Median(times[kAlone])).c_str());
  std::printf("  the floor starting 7-Zip                 %s\n", Ms(Median(times[kFloor])).c_str());
  std::printf("  quillox starting 7-Zip                   %s\n\n",
              Ms(Median(times[kQuillox])).c_str());
  rows.push_back({"a real bundle: one packet packed by 7-Zip", Ms(Median(times[kQuillox])),
                  Ms(Median(times[kFloor])) + " (starting the same 7-Zip command; 7-Zip alone " +
                      Ms(Median(times[kAlone])) + ")",
                  Median(times[kQuillox]) / Median(times[kFloor]), "≤ 1.02 × the floor"});
}

// quillox-check --queue over 10,000 fileboxes of two young bundles each.
void Queue(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir empty(base, "queue-empty", "", kLinkSection);
  const RunDir hub(base, "queue-10000", "", kLinkSection);
  for (const RunDir* dir : {&empty, &hub})
    fs::copy_file(QUILLOX_CHECK_BINARY, *dir / "quillox-check");
  fs::remove(empty.filebox());
  fs::remove(hub.filebox());
  char name[32];
  for (int node = 1; node <= 10000; ++node) {
    std::snprintf(name, sizeof name, "/2.463.%d.0", node);
    const std::string box = hub / "boxes" + name;
    fs::create_directory(box);
    for (const char* bundle : {"/1241FFCC.WE0", "/1241FFCC.WE1"}) {
      close(open((box + bundle).c_str(), O_WRONLY | O_CREAT, 0666));
    }
  }
  const auto queue = [](const RunDir& dir) -> Command {
    return {{dir / "quillox-check", "--queue"}, kC, dir / ""};
  };
  const auto times = Interleaved(
      {
          queue(empty),
          queue(hub),
          Floor(FLOOR_TREE, {empty / "boxes"}),
          Floor(FLOOR_TREE, {hub / "boxes"}),
      },
      rounds);
  enum { kEmpty, kHub, kTreeEmpty, kTreeHub };

  std::printf("quillox-check --queue, medians of %d rounds:\n", rounds);
  std::printf("  no filebox                               %s\n", Ms(Median(times[kEmpty])).c_str());
  std::printf("  10,000 fileboxes of 2 bundles            %s\n", Ms(Median(times[kHub])).c_str());
  std::printf("  the floor (readdir + fstatat), 10,000    %s over none\n\n",
              Ms(MedianDifference(times[kTreeHub], times[kTreeEmpty])).c_str());
  const double cost = MedianDifference(times[kHub], times[kEmpty]);
  const double floor = MedianDifference(times[kTreeHub], times[kTreeEmpty]);
  rows.push_back({"`quillox-check --queue`, 10,000 fileboxes of 2 bundles, extra time", Ms(cost),
                  Ms(floor) + " (readdir + fstatat of the tree)", cost / floor,
                  "≤ 2 × the floor, well under 1 s"});
}

// Adding to an existing bundle: the run copies it, takes it aside, checks the
// copy and publishes it, where the floor only starts 7-Zip on a bundle in place.
void AddedBundle(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir zip(base, "seven-zip-add", "DefaultARC=7Z\n", kLinkSection,
                   std::string("7Z=") + kSevenZip + "\n");
  fs::copy_file(zip / "a.pkt", zip / "b.pkt");
  Milliseconds(zip.Run());
  std::string bundle;
  for (const auto& entry : fs::directory_iterator(zip.filebox())) bundle = entry.path().string();
  const std::string one_packet = zip / "one-packet.zip";
  fs::copy_file(bundle, one_packet);
  const std::string in_place = zip / "in-place.zip";
  Command run = zip.Run();
  run.argv.back() = "b.pkt";
  std::vector<std::string> seven_zip = {"/usr/bin/7zz", "a",      "-tzip", "-bd",
                                        "-y",           in_place, "b.pkt"};
  const auto times = Interleaved(
      {
          run,
          Floor(FLOOR_SPAWN, seven_zip, kC, zip / ""),
      },
      rounds, [&] {
        // Each run adds the packet to a bundle of one packet.
        for (const auto& entry : fs::directory_iterator(zip.filebox())) fs::remove(entry.path());
        fs::copy_file(one_packet, bundle);
        fs::remove(in_place);
        fs::copy_file(one_packet, in_place);
      });
  enum { kQuillox, kFloor };
  std::printf(
      "A real bundle added to: one packet to a bundle of one, log off, medians of %d rounds:\n",
      rounds);
  std::printf("  the floor starting 7-Zip on it in place  %s\n", Ms(Median(times[kFloor])).c_str());
  std::printf("  quillox: copy, 7-Zip, check, publish     %s\n\n",
              Ms(Median(times[kQuillox])).c_str());
  rows.push_back({"a real bundle added to by 7-Zip, built aside, checked and published",
                  Ms(Median(times[kQuillox])),
                  Ms(Median(times[kFloor])) + " (the same 7-Zip command on the bundle in place)",
                  Median(times[kQuillox]) / Median(times[kFloor]), "≤ 1.1 × the floor"});
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf(
      "The README's table:\n\n| figure | quillox | floor | ratio | target "
      "|\n|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %.2f | %s |\n", row.what.c_str(), row.quillox.c_str(),
                row.floor.c_str(), row.ratio, row.target.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int purge_rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  if (rounds < 1 || purge_rounds < 1) {
    std::fprintf(stderr, "usage: bench [ROUNDS [PURGE_ROUNDS]]\n");
    return 2;
  }
  const fs::path base = fs::temp_directory_path() / ("quillox-bench-" + std::to_string(getpid()));
  fs::create_directories(base);
  std::printf("quillox linked " QUILLOX_LINK ", %ld processors online\n\n",
              sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<Row> rows;
  WholeRuns(base, rounds, rows);
  WholeRunAgainstItsFloor(base, rounds, rows);
  Purges(base, purge_rounds, rows);
  LinkSectionRuns(base, rounds, rows);
  RealBundle(base, rounds, rows);
  Queue(base, purge_rounds, rows);
  AddedBundle(base, rounds, rows);
  PrintTable(rows);
  fs::remove_all(base);
}
