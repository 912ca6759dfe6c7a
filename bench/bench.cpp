// What a run of quillox costs against its floor: small static C programs that
// do the same steps without the product, with the same archiver on the same
// inputs, run in turn with it, round by round (the machine's speed drifts, so
// an overhead or an extra cost is the median of the differences taken within
// a round; a ratio is the first median over the second). Every run gets its
// inputs afresh and is checked after it, untimed: one that ends otherwise
// than its row says (another exit code, no bundle, a bundle not grown, a new
// bundle where it should add) ends the bench, since it measured another path.
//   bench [ROUNDS [PURGE_ROUNDS [ADD_ROUNDS]]]
// ROUNDS (300) for the whole runs, the link sections and the real bundle;
// PURGE_ROUNDS (15) for the purges of 100,000 files, the queue of 10,000
// fileboxes and the dry run of 10,000 bundles; ADD_ROUNDS (31) for adding to
// bundles of 0.1 to 50 MiB. Prints the medians, then the README's tables in
// Markdown. Passes or fails nothing.
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "floor_steps.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kC = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
const std::vector<std::string> kUtf8 = {"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
const char kLinkSection[] = "[2:463/*.*]\nMaxAge=7\n";
const std::vector<std::string> kStandIn = {ZIP_ADD};
const std::vector<std::string> kSevenZip = {"/usr/bin/7zz", "a", "-tzip", "-bd", "-y"};
// The link's busy flag in the outbound of a run directory.
const char kBusyFlag[] = "outbound/01cf0034.bsy";
const char kRepackFlag[] = "repack.flg";

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env = kC;
  std::string dir = "/";
};

[[noreturn]] void Fail(const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(1);
}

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

// Runs the command, its input and output on /dev/null, and gives its wait
// status (-1 where it could not start) and how long it took from start to
// exit in milliseconds.
int Spawn(Command command, double* ms = nullptr) {
  std::vector<char*> argv = CStrings(command.argv);
  std::vector<char*> env = CStrings(command.env);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, command.dir.c_str());
  const double start = Now();
  pid_t pid;
  int status = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0) {
    waitpid(pid, &status, 0);
  }
  if (ms) *ms = Now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return status;
}

// Its time in milliseconds; a command that fails ends the bench.
double Milliseconds(const Command& command) {
  double ms;
  const int status = Spawn(command, &ms);
  if (status != 0) {
    std::string words;
    for (const std::string& word : command.argv) words += " " + word;
    Fail("ended with wait status " + std::to_string(status) + " (exit code " +
         std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "):" + words);
  }
  return ms;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One timed run of a row: `make` gives its inputs afresh and its command, and
// `check` looks at what it did; neither is timed.
struct Timed {
  Timed(Command command) : make([command] { return command; }) {}
  Timed(std::function<Command()> make, std::function<void()> check = nullptr)
      : make(std::move(make)), check(std::move(check)) {}
  std::function<Command()> make;
  std::function<void()> check;
};

double TimeOnce(const Timed& run) {
  const double ms = Milliseconds(run.make());
  if (run.check) run.check();
  return ms;
}

// times[run][round] of each run once a round, after a round to warm up.
std::vector<std::vector<double>> Interleaved(const std::vector<Timed>& runs, int rounds) {
  std::vector<std::vector<double>> times(runs.size());
  for (const Timed& run : runs) TimeOnce(run);
  // In a new order each round: a run pays for what the one before it left
  // in the caches, and a fixed order makes one side pay more often (a run
  // timed against itself came out 1.01 to 1.03 that way).
  std::vector<size_t> order(runs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::mt19937 random(20270102);
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), random);
    for (const size_t i : order) times[i].push_back(TimeOnce(runs[i]));
  }
  return times;
}

// The median over the rounds of a[round] - b[round].
double MedianDifference(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> differences;
  for (size_t i = 0; i < a.size(); ++i) differences.push_back(a[i] - b[i]);
  return Median(differences);
}

// Peak resident memory in KiB: the process's own, and the largest of those it
// started (its archiver).
struct Peak {
  double own = 0;
  double started = 0;
};

// The medians of `runs` runs, as peak_memory measures them.
Peak PeakKib(const Timed& run, int runs = 3) {
  const std::string report =
      fs::temp_directory_path() / ("quillox-bench-peak-" + std::to_string(getpid()));
  std::vector<double> own, started;
  for (int i = 0; i < runs; ++i) {
    Command measured = run.make();
    measured.argv.insert(measured.argv.begin(), {PEAK_MEMORY, report});
    Milliseconds(measured);
    if (run.check) run.check();
    double o = 0, s = 0;
    std::ifstream(report) >> o >> s;
    own.push_back(o);
    started.push_back(s);
  }
  fs::remove(report);
  return {Median(own), Median(started)};
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Words(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
  return line;
}

// The name that quillox gives the link's bundle today; set in main.
std::string g_bundle;

// A directory set up as a sysop would: the executable, its Quillox.cfg, an
// outbound and a real packet; the link's filebox is boxes/2.463.52.0.
class RunDir {
 public:
  // `general` goes into section [general], `sections` after [compress], whose
  // PKZIP, the archiver of every link here, is `archiver`.
  RunDir(const fs::path& base, const std::string& name, const std::string& general,
         const std::string& sections, const std::vector<std::string>& archiver = kStandIn)
      : path_(base / name) {
    fs::create_directories(path_ / "boxes/2.463.52.0");
    fs::create_directories(path_ / "outbound");
    fs::copy_file(QUILLOX_BINARY, path_ / "quillox");
    fs::copy_file(std::string(QUILLOX_TEST_DATA) + "/netmail-to-2.463.52.0.pkt", path_ / "a.pkt");
    WriteFile(config(), "[general]\n" + general + "DefaultFileBox=" + path_.string() +
                            "/boxes/@LTMAIL\n[compress]\nPKZIP=" + Words(archiver) + "\n" +
                            sections);
  }
  Command Run(const std::string& packet = "a.pkt", const std::vector<std::string>& env = kC) const {
    return {{(path_ / "quillox").string(), "00000000.WE0", packet}, env, path_.string()};
  }
  std::string filebox() const { return (path_ / "boxes/2.463.52.0").string(); }
  std::string bundle() const { return filebox() + "/" + g_bundle; }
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

// The floor of a whole run in `dir`, as its Quillox.cfg sets it up: `archiver`,
// and the busy flag and the repack flag where given.
Command FloorRun(const RunDir& dir, const std::vector<std::string>& archiver,
                 const std::string& packet, bool busy, bool repack) {
  std::vector<std::string> words = {dir.config(),
                                    packet,
                                    dir.filebox(),
                                    g_bundle,
                                    busy ? dir / kBusyFlag : "-",
                                    repack ? kRepackFlag : "-"};
  words.insert(words.end(), archiver.begin(), archiver.end());
  return Floor(FLOOR_RUN, words, kC, dir / "");
}

void RemoveIfThere(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// Ends the bench unless the ZIP at `path` is larger than `larger_than` bytes
// and holds an entry of `packet`'s name.
void ExpectBundle(const std::string& path, const std::string& packet, int64_t larger_than) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) Fail("no bundle " + path);
  ZipTail tail;
  const bool read = ReadZipTail(fd, status.st_size, &tail) == 0;
  const bool holds = read && ZipHolds(&tail, packet.c_str(), 0, 0, 0);
  if (read) FreeZipTail(&tail);
  close(fd);
  if (!read) Fail(path + " is no ZIP that can be read");
  if (!holds) Fail(path + " lacks the packet " + packet);
  if (status.st_size <= larger_than) Fail(path + " did not grow");
}

// Ends the bench unless the filebox holds only the bundle (and the stamp):
// no other letter, no private name left.
void ExpectOnlyTheBundle(const std::string& filebox) {
  for (const auto& entry : fs::directory_iterator(filebox)) {
    const std::string name = entry.path().filename().string();
    if (name != g_bundle && name != ".quillox-stamp") Fail(filebox + " holds " + name);
  }
}

// The run as it makes a new bundle of a.pkt: none there before, one after.
Timed NewBundleRun(const RunDir& dir, const std::vector<std::string>& env = kC) {
  return Timed(
      [dir, env] {
        RemoveIfThere(dir.bundle());
        return dir.Run("a.pkt", env);
      },
      [dir] { ExpectBundle(dir.bundle(), "a.pkt", 0); });
}

// A packet of 3 KiB to the link, of a name not used before, in `dir`; its name.
std::string NewPacket(const std::string& dir) {
  static const std::string bytes = [] {
    std::string packet = ReadFile(std::string(QUILLOX_TEST_DATA) + "/netmail-to-2.463.52.0.pkt");
    packet.resize(60);
    for (int line = 0; packet.size() < 3072; ++line) {
      packet += "Line " + std::to_string(line) + " of a netmail message, as a tosser packs it.\r";
    }
    packet.resize(3072);
    return packet;
  }();
  static unsigned count = 0;
  char name[32];
  std::snprintf(name, sizeof name, "%08X.PKT", ++count);
  WriteFile(dir + "/" + name, bytes);
  return name;
}

// A copy of `from` that is a file of its own, written out as an archiver
// writes it (no blocks shared, none left to write back), or with its holes
// kept where `sparse`.
void FreshCopy(const std::string& from, const std::string& to, bool sparse = false) {
  RemoveIfThere(to);
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  struct stat status;
  if (in < 0 || out < 0 || fstat(in, &status) != 0) Fail("cannot copy " + from + " to " + to);
  bool copied = sparse && CopyFileData(in, out, status.st_size) == 0;
  if (!sparse) {
    std::vector<char> buffer(1 << 20);
    ssize_t n;
    while ((n = read(in, buffer.data(), buffer.size())) > 0 && write(out, buffer.data(), n) == n) {
    }
    copied = n == 0;
  }
  if (!copied || fsync(out) != 0 || close(out) != 0) Fail("cannot copy " + from + " to " + to);
  close(in);
}

// What a row of whole runs sets up beyond the defaults.
struct RunSetup {
  std::string bundle;   // a fresh copy of it is added to; "" for a new bundle
  bool sparse = false;  // the copy keeps the bundle's holes
  bool busy = false;    // an Outbound, where the run takes the link's busy flag
  bool repack = false;  // a repack flag
};

// A row of whole runs: quillox and floor_run, each in a run directory of its
// own, with the same configuration, archiver and inputs: a packet of a new
// name each time, added to a fresh copy of the setup's bundle or packed into
// a new bundle.
class RunPair {
 public:
  RunPair(const fs::path& base, const std::string& name, const std::vector<std::string>& archiver,
          const RunSetup& setup = {})
      : quillox_(base, name + "-quillox", General(base / (name + "-quillox"), setup), kLinkSection,
                 archiver),
        floor_(base, name + "-floor", General(base / (name + "-floor"), setup), kLinkSection,
               archiver),
        archiver_(archiver),
        setup_(setup) {}

  Timed Quillox() const {
    return Side(quillox_,
                [](const RunDir& dir, const std::string& packet) { return dir.Run(packet); });
  }
  Timed Floor() const {
    return Side(floor_, [archiver = archiver_, setup = setup_](const RunDir& dir,
                                                               const std::string& packet) {
      return FloorRun(dir, archiver, packet, setup.busy, setup.repack);
    });
  }

 private:
  using MakeCommand = std::function<Command(const RunDir&, const std::string& packet)>;

  static std::string General(const fs::path& dir, const RunSetup& setup) {
    std::string general;
    if (setup.repack) general += std::string("DefaultRepackFlag=") + kRepackFlag + "\n";
    if (setup.busy) general += "Outbound=" + (dir / "outbound").string() + "\n";
    return general;
  }

  Timed Side(const RunDir& dir, const MakeCommand& command) const {
    const auto packet = std::make_shared<std::string>();
    const RunSetup setup = setup_;
    const int64_t size =
        setup.bundle.empty() ? 0 : static_cast<int64_t>(fs::file_size(setup.bundle));
    return Timed(
        [=] {
          if (setup.bundle.empty()) RemoveIfThere(dir.bundle());
          if (!setup.bundle.empty()) FreshCopy(setup.bundle, dir.bundle(), setup.sparse);
          RemoveIfThere(dir / kRepackFlag);
          *packet = NewPacket(dir / "");
          return command(dir, *packet);
        },
        [=] {
          ExpectBundle(dir.bundle(), *packet, size);
          ExpectOnlyTheBundle(dir.filebox());
          if (setup.repack && !fs::exists(dir / kRepackFlag)) Fail("no repack flag in " + dir / "");
          if (fs::exists(dir / kBusyFlag)) Fail("the busy flag stayed in " + dir / "");
          RemoveIfThere(dir / *packet);
        });
  }

  RunDir quillox_, floor_;
  std::vector<std::string> archiver_;
  RunSetup setup_;
};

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
  // The first run makes the filebox; every later one finds it and lists it.
  TimeOnce(NewBundleRun(on));
  const size_t lines_before = CountOf(ReadFile(on / "quillox.log"), "\r\n");
  TimeOnce(NewBundleRun(on));
  // Every line but the empty one after the closing line begins with a pause.
  const size_t pauses = CountOf(ReadFile(on / "quillox.log"), "\r\n") - lines_before - 1;

  // The archiver alone gets words like those quillox gives it, and makes a
  // new bundle as it does.
  const std::string alone = off / "alone.WE0";
  const auto Alone = [&alone](const Command& command) {
    return Timed([alone, command] {
      RemoveIfThere(alone);
      return command;
    });
  };
  const Command archiver = {{ZIP_ADD, alone, "a.pkt"}, kC, off / ""};
  Command archiver_utf8 = archiver;
  archiver_utf8.env = kUtf8;
  const auto times = Interleaved(
      {
          Alone(archiver),
          Alone(Floor(FLOOR_SPAWN, archiver.argv, kC, off / "")),
          NewBundleRun(off, kC),
          Alone(archiver_utf8),
          Alone(Floor(FLOOR_SPAWN, archiver.argv, kUtf8, off / "")),
          NewBundleRun(off, kUtf8),
          NewBundleRun(on, kC),
          Floor(FLOOR_PAUSE, {std::to_string(pauses)}),
          Floor(FLOOR_PAUSE, {"0"}),
      },
      rounds);
  enum { kAlone, kFloor, kOff, kAloneUtf8, kFloorUtf8, kOffUtf8, kOn, kPauses, kNoPause };

  std::printf("Whole runs making a new bundle, the archiver zip_add, medians of %d rounds:\n",
              rounds);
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

// Log-off runs against floor_run, which takes every step that a run must,
// with the same stand-in archiver: a new bundle, a new one with the busy
// flag, and one packet added to a bundle of one.
void WholeRunsAgainstTheirFloor(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const std::string one_packet = (base / "one-packet.zip").string();
  Milliseconds({{ZIP_ADD, one_packet, NewPacket(base.string())}, kC, base.string()});
  const RunPair plain(base, "run-new", kStandIn, {"", false, false, true});
  const RunPair busy(base, "run-busy", kStandIn, {"", false, true, true});
  const RunPair adding(base, "run-add", kStandIn, {one_packet, false, false, true});
  const auto times = Interleaved({plain.Quillox(), plain.Floor(), busy.Quillox(), busy.Floor(),
                                  adding.Quillox(), adding.Floor()},
                                 rounds);
  const char* const kRows[] = {
      "a whole log-off run, a new bundle",
      "a whole log-off run, a new bundle, with `Outbound` (the busy flag)",
      "a whole log-off run, adding to a bundle of one packet",
  };
  std::printf(
      "Whole log-off runs with a repack flag against their floor (every step of a run in "
      "C), the archiver zip_add on both sides, medians of %d rounds:\n",
      rounds);
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const double quillox = Median(times[2 * i]);
    const double floor = Median(times[2 * i + 1]);
    std::printf("  %-68s quillox %s, floor %s\n", kRows[i], Ms(quillox).c_str(), Ms(floor).c_str());
    rows.push_back({std::string(kRows[i]) + ", `LC_ALL=C`", Ms(quillox),
                    Ms(floor) + " (the run's steps in C)", quillox / floor, "≤ 1.0 × the floor"});
  }
  std::printf("\n");
}

void Purges(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir empty(base, "purge-empty", "", kLinkSection);
  const RunDir young(base, "purge-young", "", kLinkSection);
  const RunDir mixed(base, "purge-mixed", "", kLinkSection);
  FillFilebox(young.filebox(), 100000, 100);
  FillFilebox(mixed.filebox(), 100000, 1);

  const auto times = Interleaved(
      {
          NewBundleRun(empty),
          NewBundleRun(young),
          Floor(FLOOR_LISTING, {"all", empty.filebox()}),
          Floor(FLOOR_LISTING, {"all", young.filebox()}),
          NewBundleRun(mixed),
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

  const double empty_peak = PeakKib(NewBundleRun(empty)).own;
  const double young_peak = PeakKib(NewBundleRun(young)).own;
  const double floor_peak = PeakKib(Floor(FLOOR_LISTING, {"all", young.filebox()})).own;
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
          NewBundleRun(one),
          NewBundleRun(many),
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
  const double peak = PeakKib(NewBundleRun(most)).own;
  const double floor_peak = PeakKib(Floor(FLOOR_CONFIG, {most.config(), "2:463/*.*"})).own;
  std::printf("  peak memory with 100,000 sections: quillox %s, one scan %s, the file %s\n\n",
              MiB(peak).c_str(), MiB(floor_peak).c_str(), MiB(file_kib).c_str());
  rows.push_back({"peak memory with 100,000 sections", MiB(peak),
                  MiB(floor_peak) + " (one scan of the text)", peak / floor_peak,
                  "≤ " + MiB(file_kib + 2048) + " (the file's size + 2 MiB)"});
}

// One packet packed into a new bundle by 7-Zip.
void RealBundle(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunPair zip(base, "seven-zip", kSevenZip);
  const RunDir lone(base, "seven-zip-alone", "", kLinkSection);
  std::vector<std::string> seven_zip = kSevenZip;
  seven_zip.insert(seven_zip.end(), {lone.bundle(), "a.pkt"});
  const Timed alone(
      [lone, seven_zip] {
        RemoveIfThere(lone.bundle());
        return Command{seven_zip, kC, lone / ""};
      },
      [lone] { ExpectBundle(lone.bundle(), "a.pkt", 0); });
  const auto times = Interleaved({zip.Quillox(), zip.Floor(), alone}, rounds);
  enum { kQuillox, kFloor, kAlone };

  std::printf("A real bundle: one packet packed by 7-Zip, log off, medians of %d rounds:\n",
              rounds);
  std::printf("  7-Zip alone                              %s\n", Ms(Median(times[kAlone])).c_str());
  std::printf("  the floor (the run's steps in C), 7-Zip  %s\n", Ms(Median(times[kFloor])).c_str());
  std::printf("  quillox starting 7-Zip                   %s\n\n",
              Ms(Median(times[kQuillox])).c_str());
  rows.push_back({"a real bundle: one packet packed by 7-Zip", Ms(Median(times[kQuillox])),
                  Ms(Median(times[kFloor])) +
                      " (the run's steps in C, the same 7-Zip; 7-Zip alone " +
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

// quillox-check's dry run of a filebox of 10,000 young bundles, against what
// listing them costs a run.
void DryRun(const fs::path& base, int rounds, std::vector<Row>& rows) {
  const RunDir empty(base, "dry-empty", "", kLinkSection);
  const RunDir full(base, "dry-10000", "", kLinkSection);
  FillFilebox(full.filebox(), 10000, 100);
  for (const RunDir* dir : {&empty, &full})
    fs::copy_file(QUILLOX_CHECK_BINARY, *dir / "quillox-check");
  const auto dry = [](const RunDir& dir) -> Command {
    return {{dir / "quillox-check", "2:463/52.0", "00000000.WE0"}, kC, dir / ""};
  };
  const auto times =
      Interleaved({NewBundleRun(empty), NewBundleRun(full), dry(empty), dry(full)}, rounds);
  enum { kRunEmpty, kRunFull, kDryEmpty, kDryFull };

  const double listing = MedianDifference(times[kRunFull], times[kRunEmpty]);
  const double cost = MedianDifference(times[kDryFull], times[kDryEmpty]);
  std::printf("quillox-check's dry run, medians of %d rounds:\n", rounds);
  std::printf("  an empty filebox                         %s\n",
              Ms(Median(times[kDryEmpty])).c_str());
  std::printf("  10,000 young bundles                     %s\n",
              Ms(Median(times[kDryFull])).c_str());
  std::printf("  a run's extra time for those bundles     %s\n\n", Ms(listing).c_str());
  rows.push_back({"`quillox-check` dry run, a filebox of 10,000 bundles, extra time", Ms(cost),
                  Ms(listing) + " (the run's own listing: its extra time on that filebox)",
                  cost / listing, "≤ 2 × the run's listing"});
}

const struct BundleSize {
  const char* name;
  double mib;
} kBundleSizes[] = {{"0.1 MiB", 0.1}, {"1 MiB", 1}, {"10 MiB", 10}, {"50 MiB", 50}};

// A ZIP bundle of about `mib` MiB as 7-Zip makes it, of packets of 32 KiB
// that do not compress, named unlike those of NewPacket.
void MakeBundle(const fs::path& base, const std::string& path, double mib) {
  const fs::path dir = base / "bundle-packets";
  fs::create_directories(dir);
  std::mt19937 random(1);
  std::vector<std::string> words = kSevenZip;
  words.push_back(path);
  const int packets = std::max(1, static_cast<int>(mib * 32 + 0.5));
  for (int i = 0; i < packets; ++i) {
    std::string bytes(32768, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    char name[32];
    std::snprintf(name, sizeof name, "B%07X.PKT", i);
    WriteFile((dir / name).string(), bytes);
    words.push_back(name);
  }
  Milliseconds({words, kC, dir.string()});
  fs::remove_all(dir);
}

// A ZIP bundle of 4 GiB less 1 MiB, nearly all of it one stored entry of zeros
// that the file keeps as a hole.
void MakeSparseBundle(const std::string& path) {
  const uint32_t size = 0xFFF00000u;
  std::vector<unsigned char> zeros(1 << 20);
  uint32_t crc = 0;
  for (uint32_t done = 0; done < size; done += zeros.size()) {
    crc = Crc32(crc, zeros.data(), zeros.size());
  }
  unsigned char header[kZipLocalHeaderSize + 16], entry[kZipDirectoryEntrySize + 16],
      end[kZipEndRecordSize];
  const size_t header_size = ZipLocalHeader(header, "00000000.PKT", size, crc);
  const size_t entry_size = ZipDirectoryEntry(entry, "00000000.PKT", size, crc, 0);
  const uint64_t directory_at = header_size + static_cast<uint64_t>(size);
  ZipEndRecord(end, 1, entry_size, static_cast<uint32_t>(directory_at));
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || pwrite(fd, header, header_size, 0) != static_cast<ssize_t>(header_size) ||
      pwrite(fd, entry, entry_size, directory_at) != static_cast<ssize_t>(entry_size) ||
      pwrite(fd, end, sizeof end, directory_at + entry_size) != sizeof end || close(fd) != 0) {
    Fail("cannot write " + path);
  }
}

// The bundles of kBundleSizes, made once for every file system.
std::vector<std::string> MakeBundles(const fs::path& base) {
  std::vector<std::string> bundles;
  for (const BundleSize& size : kBundleSizes) {
    bundles.push_back((base / ("bundle-" + std::string(size.name) + ".zip")).string());
    MakeBundle(base, bundles.back(), size.mib);
  }
  return bundles;
}

// A row of the adding table.
struct AddingRow {
  std::string file_system, bundle;
  double quillox, floor, in_place;
  Peak quillox_peak, floor_peak;
};

// Adding one 3 KiB packet with 7-Zip to a fresh copy of each bundle, in a
// temporary directory on `root`: quillox, its floor (the run's steps in C,
// with the copy, the check of the ZIP's end and the swap) and 7-Zip adding
// in place, started as a run starts it.
void AddingRuns(const fs::path& root, const std::string& file_system,
                const std::vector<std::string>& bundles, int rounds, std::vector<Row>& rows,
                std::vector<AddingRow>& table, bool clones) {
  std::printf("Adding a 3 KiB packet with 7-Zip, %s, medians of %d rounds:\n", file_system.c_str(),
              rounds);
  for (size_t i = 0; i < bundles.size(); ++i) {
    const std::string name = "add-" + std::to_string(i);
    const RunPair pair(root, name, kSevenZip, {bundles[i]});
    const RunDir lone(root, name + "-in-place", "", kLinkSection);
    const int64_t size = static_cast<int64_t>(fs::file_size(bundles[i]));
    const auto packet = std::make_shared<std::string>();
    const Timed in_place(
        [=] {
          FreshCopy(bundles[i], lone.bundle());
          *packet = NewPacket(lone / "");
          std::vector<std::string> words = kSevenZip;
          words.insert(words.end(), {lone.bundle(), *packet});
          return Floor(FLOOR_SPAWN, words, kC, lone / "");
        },
        [=] {
          ExpectBundle(lone.bundle(), *packet, size);
          ExpectOnlyTheBundle(lone.filebox());
          RemoveIfThere(lone / *packet);
        });
    const auto times = Interleaved({pair.Quillox(), pair.Floor(), in_place}, rounds);
    AddingRow row{file_system,      kBundleSizes[i].name,    Median(times[0]),     Median(times[1]),
                  Median(times[2]), PeakKib(pair.Quillox()), PeakKib(pair.Floor())};
    std::printf(
        "  %-8s quillox %-9s floor %-9s 7-Zip in place %-9s peak: quillox %s (7-Zip %s), "
        "floor %s (7-Zip %s)\n",
        row.bundle.c_str(), Ms(row.quillox).c_str(), Ms(row.floor).c_str(),
        Ms(row.in_place).c_str(), MiB(row.quillox_peak.own).c_str(),
        MiB(row.quillox_peak.started).c_str(), MiB(row.floor_peak.own).c_str(),
        MiB(row.floor_peak.started).c_str());
    const std::string what = "adding a 3 KiB packet to a " + row.bundle + " bundle, " + file_system;
    rows.push_back({what, Ms(row.quillox),
                    Ms(row.floor) + " (the run's steps in C: copy, 7-Zip, the ZIP's end, swap)",
                    row.quillox / row.floor, "≤ 1.05 × the floor"});
    if (clones) {
      rows.push_back({what + ", against 7-Zip adding in place", Ms(row.quillox),
                      Ms(row.in_place) + " (7-Zip adding in place)", row.quillox / row.in_place,
                      "≤ 1.1 × 7-Zip in place"});
    }
    table.push_back(row);
  }
  std::printf("\n");
}

// The run's own peak memory as the bundle grows: at 50 MiB against 1 MiB
// (7-Zip's runs above), and at 4 GiB against 1 MiB with the stand-in, which
// adds without reading the bundle.
void AddingMemory(const fs::path& base, const std::string& one_mib,
                  const std::vector<AddingRow>& table, std::vector<Row>& rows) {
  const AddingRow& small = table[1];
  const AddingRow& large = table[3];
  rows.push_back({"peak memory adding to a 50 MiB bundle", MiB(large.quillox_peak.own),
                  MiB(large.floor_peak.own) + " (the run's steps in C)",
                  large.quillox_peak.own / large.floor_peak.own,
                  "≤ " + MiB(small.quillox_peak.own + 1024) + " (the 1 MiB case + 1 MiB)"});

  // A run that reads the bundle whole, or copies it without its holes, needs
  // that much memory or room on disk: a machine short of either skips the row.
  struct statvfs room;
  const double free_gib = statvfs(base.c_str(), &room) == 0
                              ? static_cast<double>(room.f_bavail) * room.f_frsize / (1 << 30)
                              : 0;
  std::ifstream meminfo("/proc/meminfo");
  double memory_gib = 0;
  for (std::string key; meminfo >> key;) {
    double kib;
    if (key == "MemAvailable:" && meminfo >> kib) memory_gib = kib / (1 << 20);
  }
  if (free_gib < 10 || memory_gib < 10) {
    std::printf(
        "No row for a 4 GiB bundle: %.1f GiB free on disk, %.1f GiB of memory, where it "
        "takes 10 of each.\n\n",
        free_gib, memory_gib);
    return;
  }
  const std::string huge = (base / "bundle-4GiB.zip").string();
  MakeSparseBundle(huge);
  const Peak quillox_small = PeakKib(RunPair(base, "mem-1", kStandIn, {one_mib}).Quillox());
  const RunPair huge_pair(base, "mem-4096", kStandIn, {huge, true});
  const Peak quillox_huge = PeakKib(huge_pair.Quillox(), 1);
  const Peak floor_huge = PeakKib(huge_pair.Floor(), 1);
  std::printf(
      "Peak memory adding to a sparse bundle of 4 GiB, the archiver zip_add, one run "
      "each:\n  quillox %s (1 MiB bundle: %s), floor %s\n\n",
      MiB(quillox_huge.own).c_str(), MiB(quillox_small.own).c_str(), MiB(floor_huge.own).c_str());
  rows.push_back({"peak memory adding to a sparse 4 GiB bundle (zip_add)", MiB(quillox_huge.own),
                  MiB(floor_huge.own) + " (the run's steps in C)",
                  quillox_huge.own / floor_huge.own,
                  "≤ " + MiB(quillox_small.own + 1024) + " (the 1 MiB case + 1 MiB)"});
  fs::remove_all(base / "mem-4096-quillox");
  fs::remove_all(base / "mem-4096-floor");
  fs::remove(huge);
}

// Where a file system whose copies share blocks is mounted for the bench.
std::string g_mounted;

void Unmount() {
  if (!g_mounted.empty()) Spawn({{"/bin/umount", g_mounted}});
}

bool SharesBlocks(const std::string& dir) {
  const std::string a = dir + "/clone-a", b = dir + "/clone-b";
  WriteFile(a, std::string(65536, 'x'));
  const int from = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  const int to = open(b.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const bool cloned = from >= 0 && to >= 0 && ioctl(to, FICLONE, from) == 0;
  close(from);
  close(to);
  RemoveIfThere(a);
  RemoveIfThere(b);
  return cloned;
}

// Mounts an image in `base` of a file system whose copies can share blocks
// (xfs with reflink, else btrfs) and gives its mount point and name, or ""
// and in `why` what stood in the way.
std::string MountCloneFileSystem(const fs::path& base, std::string* name, std::string* why) {
  const std::string image = (base / "clones.img").string();
  const std::string mount_point = (base / "clones").string();
  fs::create_directories(mount_point);
  const struct {
    const char* name;
    std::vector<std::string> make;
  } kKinds[] = {
      {"xfs", {"/usr/sbin/mkfs.xfs", "-q", "-m", "reflink=1", image}},
      {"btrfs", {"/usr/sbin/mkfs.btrfs", "-q", image}},
  };
  *why = "";
  for (const auto& kind : kKinds) {
    RemoveIfThere(image);
    close(open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    fs::resize_file(image, 2ull << 30);
    if (Spawn({kind.make}) != 0) {
      *why += std::string(why->empty() ? "" : "; ") + kind.make[0] + " failed or is missing";
      continue;
    }
    if (Spawn({{"/bin/mount", "-o", "loop", image, mount_point}}) != 0) {
      *why += std::string(why->empty() ? "" : "; ") + "cannot loop-mount an image of " + kind.name;
      continue;
    }
    g_mounted = mount_point;
    if (SharesBlocks(mount_point)) {
      *name = std::string(kind.name) + " (copies share blocks)";
      return mount_point;
    }
    Unmount();
    g_mounted.clear();
    *why += std::string(why->empty() ? "" : "; ") + kind.name + " refuses FICLONE";
  }
  RemoveIfThere(image);
  return "";
}

// The kind of file system that holds `path`, as df names it.
std::string FileSystemName(const std::string& path) {
  const std::string report = path + "/df.txt";
  Spawn({{"/bin/sh", "-c", "df --output=fstype . | tail -n 1 > df.txt"}, kC, path});
  std::string type = ReadFile(report);
  RemoveIfThere(report);
  while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
  return type.empty() ? "the temporary directory" : type;
}

void PrintTables(const std::vector<Row>& rows, const std::vector<AddingRow>& adding) {
  std::printf(
      "The README's tables:\n\n| figure | quillox | floor | ratio | target "
      "|\n|---|---|---|---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %.2f | %s |\n", row.what.c_str(), row.quillox.c_str(),
                row.floor.c_str(), row.ratio, row.target.c_str());
  }
  std::printf(
      "\n| file system | bundle | quillox | floor | ratio | 7-Zip in place | quillox / in place "
      "| peak memory, quillox (its 7-Zip) | floor (its 7-Zip) |\n"
      "|---|---|---|---|---|---|---|---|---|\n");
  for (const AddingRow& row : adding) {
    std::printf("| %s | %s | %s | %s | %.2f | %s | %.2f | %s (%s) | %s (%s) |\n",
                row.file_system.c_str(), row.bundle.c_str(), Ms(row.quillox).c_str(),
                Ms(row.floor).c_str(), row.quillox / row.floor, Ms(row.in_place).c_str(),
                row.quillox / row.in_place, MiB(row.quillox_peak.own).c_str(),
                MiB(row.quillox_peak.started).c_str(), MiB(row.floor_peak.own).c_str(),
                MiB(row.floor_peak.started).c_str());
  }
}

// The name that quillox gives the link's bundle today, from a run of its own.
std::string TodaysBundleName(const fs::path& base) {
  const RunDir probe(base, "probe", "", kLinkSection);
  Milliseconds(probe.Run());
  std::string name;
  for (const auto& entry : fs::directory_iterator(probe.filebox())) {
    // Dot-names are no bundles: the stamp of the filebox's new bundles.
    if (entry.path().filename().string()[0] != '.') name = entry.path().filename().string();
  }
  if (name.empty()) Fail("quillox made no bundle in " + probe.filebox());
  fs::remove_all(probe / "");
  return name;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int purge_rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const int add_rounds = argc > 3 ? std::atoi(argv[3]) : 31;
  if (rounds < 1 || purge_rounds < 1 || add_rounds < 1) {
    std::fprintf(stderr, "usage: bench [ROUNDS [PURGE_ROUNDS [ADD_ROUNDS]]]\n");
    return 2;
  }
  // Each figure as soon as it is known, for a bench that takes minutes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const fs::path base = fs::temp_directory_path() / ("quillox-bench-" + std::to_string(getpid()));
  fs::create_directories(base);
  std::atexit(Unmount);
  std::printf("quillox linked " QUILLOX_LINK ", %ld processors online\n\n",
              sysconf(_SC_NPROCESSORS_ONLN));
  g_bundle = TodaysBundleName(base);
  std::vector<Row> rows;
  std::vector<AddingRow> adding;
  WholeRuns(base, rounds, rows);
  WholeRunsAgainstTheirFloor(base, rounds, rows);
  Purges(base, purge_rounds, rows);
  LinkSectionRuns(base, rounds, rows);
  RealBundle(base, rounds, rows);
  Queue(base, purge_rounds, rows);
  DryRun(base, purge_rounds, rows);

  const std::vector<std::string> bundles = MakeBundles(base);
  AddingRuns(base, FileSystemName(base.string()), bundles, add_rounds, rows, adding, false);
  AddingMemory(base, bundles[1], adding, rows);
  std::string clone_name, why;
  const std::string clones = MountCloneFileSystem(base, &clone_name, &why);
  if (clones.empty()) {
    std::printf("No rows on a file system whose copies share blocks: %s.\n\n", why.c_str());
  } else {
    AddingRuns(clones, clone_name, bundles, add_rounds, rows, adding, true);
  }
  PrintTables(rows, adding);
  Unmount();
  g_mounted.clear();
  fs::remove_all(base);
}
