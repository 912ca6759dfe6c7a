// quillox-check as a sysop runs it: the configuration's diagnostics, and a
// dry run that must foretell what the next real run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <thread>
#include <tuple>

#include "busy/busy_flag.h"
#include "config/profile.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/template.h"
#include "log/run_log.h"
#include "packet/link_address.h"
#include "platform/files.h"
#include "platform/process.h"
#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"
#include "tests/support/immutable_file.h"
#include "tests/support/zip_writer.h"

namespace quillox::testing {
namespace {

const char kNow[] = "2000-10-18 12:00:00";

// What a run did, or what a dry run said it would do.
struct Outcome {
  std::string section;
  std::string filebox;
  std::vector<std::string> deleted;
  std::string bundle;
  std::vector<std::string> words;
  std::map<std::string, std::string> settings;  // the report's: name, value
  std::string flag;                             // the report's repack flag; empty for none
  // Whose the link's busy flag is: none (no Outbound), free, stale, caller,
  // stranger, or cannot (be created).
  std::string busy;
  bool locked = false;                // another run holds the filebox's lock
  std::vector<std::string> made;      // the directories the run makes, in the report's order
  bool archiver_started = true;
  int exit_code = 0;                  // the run's
};

std::string After(const std::string& line, const std::string& prefix) {
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

Outcome FromReport(const std::string& report) {
  Outcome outcome;
  bool in_words = false;
  size_t start = 0;
  for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = report.substr(start, end - start);
    if (in_words && line.rfind("  ", 0) == 0) {
      if (line.rfind("  (", 0) != 0 && line.rfind("  the archiver", 0) != 0) {
        outcome.words.push_back(WithoutPid(line.substr(2)));
      }
      continue;
    }
    in_words = line == "Archiver words:";
    std::string value;
    if (!(value = After(line, "Section: ")).empty()) {
      outcome.section = value == "GENERAL" ? value : value.substr(1, value.size() - 2);
    }
    if (!(value = After(line, "Filebox: ")).empty()) outcome.filebox = value;
    if (!(value = After(line, "  delete ")).empty()) outcome.deleted.push_back(value.substr(0, value.find(" (")));
    if (!(value = After(line, "  unlink ")).empty()) outcome.deleted.push_back(value.substr(0, value.find(" (")));
    if (!(value = After(line, "  remove ")).empty()) outcome.deleted.push_back(value.substr(0, value.find(" (")));
    if (!(value = After(line, "Bundle: ")).empty() && value != "none") outcome.bundle = value;
    if (!(value = After(line, "Repack flag: ")).empty() && value.rfind("none", 0) != 0) {
      outcome.flag = value.substr(0, value.rfind(", written"));
    }
    if (!(value = After(line, "Busy flag: ")).empty()) {
      const auto says = [&value](const char* text) { return value.find(text) != std::string::npos; };
      outcome.busy = value.rfind("none", 0) == 0             ? "none"
                     : says(", free: ")                      ? "free"
                     : says("older than BusyTimeout")        ? "stale"
                     : says("the run takes it over at once") ? "dead"
                     : says(": the caller's")                ? "caller"
                     : says(": another program's")           ? "stranger"
                     : says(" cannot be created: ")          ? "cannot"
                                                             : "?";
      const size_t made = value.find(", free: the run creates ");
      if (made != std::string::npos) {
        std::string dirs = value.substr(made + 24, value.find(", takes it") - made - 24);
        for (size_t at; (at = dirs.find(" and ")) != std::string::npos;) dirs.replace(at, 5, ", ");
        for (size_t start = 0, end; start <= dirs.size(); start = end + 2) {
          end = std::min(dirs.find(", ", start), dirs.size());
          outcome.made.push_back(dirs.substr(start, end - start));
        }
      }
    }
    if (line == "  does not exist: the run creates it") outcome.made.push_back(outcome.filebox);
    const std::string levels = After(line, "  does not exist, nor does the directory above it: the run creates ");
    for (size_t start = 0, end; (end = levels.find(", ", start)) != std::string::npos; start = end + 2) {
      outcome.made.push_back(levels.substr(start, end - start));
    }
    if (!levels.empty()) outcome.made.push_back(outcome.filebox);
    if (line.rfind("Lock: another run holds", 0) == 0) outcome.locked = true;
    if (line == "Archiver: not started") outcome.archiver_started = false;
    const size_t equals = line.find(" = ");
    if (line.rfind("  ", 0) == 0 && equals != std::string::npos && line.back() == ')') {
      outcome.settings[line.substr(2, equals - 2)] = line.substr(equals + 3, line.rfind(" (") - equals - 3);
    }
  }
  return outcome;
}

Outcome FromRun(const std::vector<std::string>& log, const std::vector<std::string>& words) {
  Outcome outcome;
  for (const std::string& line : log) {
    std::string value;
    // A removal that failed leaves the bundle where it was.
    if (line == "   ошибка удаления бандла." && !outcome.deleted.empty()) outcome.deleted.pop_back();
    if (!(value = After(line, "   параметры секции: ")).empty()) outcome.section = value;
    if (!(value = After(line, "Создаем файлбокс ")).empty()) outcome.filebox = value;
    if (!(value = After(line, "   удаляем бандл ")).empty()) {
      outcome.deleted.push_back(value.substr(0, value.find(" созданый ")));
    }
    if (!(value = After(line, "   удаляем ссылку ")).empty()) {
      outcome.deleted.push_back(value.substr(0, value.find(" на удалённый бандл.")));
    }
    if (!(value = After(line, "   удаляем недописанный бандл ")).empty()) outcome.deleted.push_back(value);
    if (!(value = After(line, "Генерируем имя бандла для ")).empty()) {
      outcome.bundle = value.substr(value.find(" -> ") + 4);
    }
    if (line.rfind("Ставим флаг занятости линка ", 0) == 0) outcome.busy = "free";
    if (line.rfind("   флаг старше ", 0) == 0) outcome.busy = "stale";
    if (line == "   флаг оставлен завершившейся копией программы, снимаем его.") outcome.busy = "dead";
    if (line == "   линк занят вызвавшей программой, продолжаем.") outcome.busy = "caller";
    if (line == "   линк занят другой программой, бандлы линка не трогаем.") outcome.busy = "stranger";
    if (line == "   ошибка создания флага, бандлы линка не трогаем.") outcome.busy = "cannot";
    if (line == "Файлбокс занят другой копией программы, создаем новый бандл.") outcome.locked = true;
  }
  if (outcome.busy.empty()) outcome.busy = "none";
  outcome.words = words;
  return outcome;
}

class CheckRun : public ::testing::Test {
 protected:
  // A run may swap the copies of the programs for their dynamic builds.
  static std::vector<std::string> Programs() { return {Executable("quillox"), Executable("quillox-check")}; }
  CheckRun() {
    std::filesystem::create_directory(run_ / "boxes");
    options_.fake_time = kNow;
  }
  void Config(const std::string& sections, const std::string& log = "quillox.log",
              const std::string& delete_log = "deleted.log") {
    run_.Config("[general]\nLogFile=" + log + "\nDeleteLogFile=" + delete_log +
                "\nDefaultFileBox=@DIR/boxes/@LTMAIL\nDefaultARC=STAND\n[compress]\nSTAND=" + run_.StandIn() +
                "\n" + sections);
  }
  std::string Bundle(const std::string& box, const std::string& name, size_t size, const std::string& written) {
    const std::string path = run_ / ("boxes/" + box + "/" + name);
    std::filesystem::create_directories(run_ / ("boxes/" + box));
    WriteFile(path, std::string(size, 'b'));
    run_.Touch(path, written);
    return path;
  }

  // The run log's lines, readable in a failure's message.
  std::string LogText(const std::string& log) const {
    std::string text = "the run's log:\n";
    for (const std::string& line : run_.Log(log)) text += line + "\n";
    return text;
  }

  // What a dry run is asked, and what it and the run must do.
  struct Call {
    // The dry run's LINK: a packet, "@" and a list, or an address.
    std::string target;
    std::string bundle_name = "00000000.WE0";  // argument 1 of both
    std::string packet = "";                   // the run's argument 2 for an address
    std::vector<std::string> check_words = {};  // the dry run's words after LINK; empty: the bundle name
    std::string log = "quillox.log";
    int check_exit_code = 0;  // the dry run's: 2 where it foretells a failing run
    int run_exit_code = 0;    // kFails: any but 0
    bool recorded = true;  // the archiver is the stand-in, which records its words
    // Where given, the run's exit code for the dry run's exit code and report.
    std::function<int(int check_exit_code, const std::string& report)> run_exit_code_of = nullptr;
  };
  static constexpr int kFails = -1;

  // Runs the dry run and then the run for the same arguments at the same fake
  // time, and expects the dry run to have foretold what the run did.
  Outcome ExpectForetold(const Call& call, Outcome* report = nullptr, std::string* said = nullptr) {
    const std::string packet = call.packet.empty() ? call.target : call.packet;
    std::vector<std::string> check_arguments = {call.target};
    if (call.check_words.empty()) {
      check_arguments.push_back(call.bundle_name);
    } else {
      check_arguments.insert(check_arguments.end(), call.check_words.begin(), call.check_words.end());
    }
    const auto before = FileTree(run_.path(), Programs());
    const ProcessResult check = run_.Check(check_arguments, options_);
    // -1: 0 or 2, as the case may be.
    if (call.check_exit_code == -1) {
      EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 2) << check.output;
    } else {
      EXPECT_EQ(call.check_exit_code, check.exit_code) << check.output;
    }
    EXPECT_EQ(before, FileTree(run_.path(), Programs())) << "the dry run changed something";
    const Outcome foretold = FromReport(check.output);
    if (report) *report = foretold;
    if (said) *said = check.output;

    const int exit_code = run_.Run({call.bundle_name, packet}, options_).exit_code;
    const int want_exit_code =
        call.run_exit_code_of ? call.run_exit_code_of(check.exit_code, check.output) : call.run_exit_code;
    if (want_exit_code == kFails) {
      EXPECT_NE(0, exit_code) << check.output;
    } else {
      EXPECT_EQ(want_exit_code, exit_code) << check.output << LogText(call.log);
    }
    const auto calls = run_.Calls();
    EXPECT_EQ(foretold.archiver_started && call.recorded ? 1u : 0u, calls.size())
        << "exit code " << exit_code << "\n" << check.output << LogText(call.log);
    if (calls.size() > 1) return {};
    Outcome done = FromRun(run_.Log(call.log), calls.empty() ? std::vector<std::string>() : calls[0]);
    done.exit_code = exit_code;
    EXPECT_EQ(done.section, foretold.section) << check.output;
    EXPECT_EQ(done.filebox, foretold.filebox) << check.output;
    EXPECT_EQ(done.deleted, foretold.deleted) << check.output << LogText(call.log);
    EXPECT_EQ(done.bundle, foretold.bundle) << check.output;
    EXPECT_EQ(done.busy, foretold.busy) << check.output << LogText(call.log);
    EXPECT_EQ(done.locked, foretold.locked) << check.output;
    // The directories the run made, against those the dry run said it makes.
    const auto after = FileTree(run_.path(), Programs());
    for (const auto& [path, what] : after) {
      if (what == "directory" && before.count(path) == 0) done.made.push_back(run_ / path);
    }
    std::vector<std::string> made = foretold.made;
    std::sort(made.begin(), made.end());
    std::sort(done.made.begin(), done.made.end());
    EXPECT_EQ(done.made, made) << check.output;
    if (calls.empty() || !foretold.archiver_started) {
      // No words to compare.
    } else if (kPosix) {
      // The stand-in records the words after its own name; an address's dry
      // run says PACKET for argument 2.
      std::vector<std::string> words = {run_ / "stand-in"};
      words.insert(words.end(), done.words.begin(), done.words.end());
      if (!call.packet.empty() && !words.empty() && words.back() == call.packet) words.back() = "PACKET";
      EXPECT_EQ(words, foretold.words) << check.output << ReadFile(run_ / call.log);
    } else {
      // The stand-in splits its command line as Windows programs do.
      EXPECT_EQ(1u, foretold.words.size()) << check.output;
      EXPECT_EQ(done.words.back(), packet);
    }
    return done;
  }

  RunDir run_;
  RunOptions options_;
};

TEST_F(CheckRun, DryRunForetellsTheRun) {
  struct SetUp {
    const char* what;
    std::string sections;
    LinkAddress packet;
    std::vector<std::tuple<std::string, std::string, size_t, std::string>> bundles;  // box, name, size, written
    std::vector<std::pair<std::string, std::string>> links = {};  // "box/name", the link's target
    std::vector<std::string> immutable = {};                      // "box/name": chattr +i
    std::string log = "quillox.log";                              // under the run's directory
    std::string delete_log = "deleted.log";
  };
  const std::string aged = "2000-10-01 10:00:00";
  const std::string young = "2000-10-17 10:00:00";
  const SetUp kSetUps[] = {
      {"an exact section", "[2:463/52.0]\nFileBox=@DIR/boxes/exact\n", {2, 463, 52, 0}, {}},
      {"the points of a node", "[2:463/52.*]\nFileBox=@DIR/boxes/@STMAIL\n", {2, 463, 52, 7}, {}},
      {"the nodes of a net", "[2:463/52.*]\n[2:463/*.*]\nMaxAge=3\n", {2, 463, 52, 0}, {}},
      {"the nets of a zone", "[2:*/*.*]\nARCsize=1\n", {2, 5020, 1042, 0}, {}},
      {"GENERAL", "[2:*/*.*]\n", {2, 0, 5, 0}, {}},
      {"aged and young bundles",
       "[2:463/*.*]\nMaxAge=3\n",
       {2, 463, 52, 0},
       {{"2.463.52.0", "1131FFCC.MO0", 42, aged},
        {"2.463.52.0", "notes.Fri", 7, aged},
        {"2.463.52.0", "README.TXT", 7, aged},
        {"2.463.52.0", "1231FFCC.TU0", 42, young}}},
      {"a bundle under the threshold", "[2:463/*.*]\nARCsize=1\n", {2, 463, 52, 0},
       {{"2.463.52.0", "1241FFCC.WE0", 972, young}}},
      {"a bundle over the threshold", "[2:463/*.*]\nARCsize=1\n", {2, 463, 52, 0},
       {{"2.463.52.0", "1241FFCC.WE0", 973, young}, {"2.463.52.0", "1241FFCC.WE1", 973, young}}},
      {"an aged bundle of today's name a year ago", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", {2, 463, 52, 0},
       {{"2.463.52.0", "1241FFCC.WE0", 973, "1999-10-18 10:00:00"}}},
      {"a missing filebox", "[2:463/*.*]\nMaxAge=3\nARCsize=1\n", {2, 463, 52, 0}, {}},
      {"a filebox whose parent is missing", "[2:463/*.*]\nFileBox=@DIR/missing/@LTMAIL\n", {2, 463, 52, 0}, {}},
      {"a dangling link at a bundle letter", "[2:463/*.*]\nARCsize=1\n", {2, 463, 52, 0},
       {{"2.463.52.0", "README.TXT", 1, young}}, {{"2.463.52.0/1241FFCC.WE0", "nowhere"}}},
      {"a link at a bundle letter to a young bundle", "[2:463/*.*]\nARCsize=1\n", {2, 463, 52, 0},
       {{"2.463.52.0", "1231FFCC.TU0", 973, young}}, {{"2.463.52.0/1241FFCC.WE0", "1231FFCC.TU0"}}},
      {"an aged bundle the run cannot remove", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", {2, 463, 52, 0},
       {{"2.463.52.0", "1241FFCC.WE0", 973, "1999-10-18 10:00:00"}, {"2.463.52.0", "1131FFCC.MO0", 5, aged}},
       {}, {"2.463.52.0/1241FFCC.WE0"}},
      {"the run log at a bundle letter, created by the run", "[2:463/*.*]\nARCsize=-2\n", {2, 463, 52, 0},
       {{"2.463.52.0", "README.TXT", 1, young}}, {}, {}, "boxes/2.463.52.0/1241FFCC.WE0"},
      {"the delete log at a bundle letter, created by the first deletion", "[2:463/*.*]\nARCsize=0\nMaxAge=3\n",
       {2, 463, 52, 0}, {{"2.463.52.0", "1131FFCC.MO0", 42, aged}}, {}, {}, "quillox.log",
       "@DIR/boxes/2.463.52.0/1241FFCC.WE0"},
  };
  for (const SetUp& s : kSetUps) {
    SCOPED_TRACE(s.what);
    std::filesystem::remove_all(run_ / "boxes");
    std::filesystem::create_directory(run_ / "boxes");
    for (const char* name : {"quillox.log", "deleted.log", "words"}) std::filesystem::remove(run_ / name);
    if (!s.links.empty() && !kPosix) continue;
    Config(s.sections, s.log, s.delete_log);
    for (const auto& [box, name, size, written] : s.bundles) Bundle(box, name, size, written);
    for (const auto& [name, target] : s.links) std::filesystem::create_symlink(target, run_ / ("boxes/" + name));
    std::vector<std::unique_ptr<ImmutableFile>> kept;
    for (const std::string& name : s.immutable) {
      kept.push_back(std::make_unique<ImmutableFile>(run_ / ("boxes/" + name)));
      ASSERT_TRUE(kept.back()->locked());
    }
    const std::string packet = run_.HeaderPacket("out.pkt", s.packet.zone, s.packet.net, s.packet.node, s.packet.point);

    ExpectForetold({packet, "00000000.WE0", "", {}, s.log});
  }
}

// A bundle-named link to a bundle that the same purge deletes: the link goes
// first as an aged bundle, or once its target is gone, so that no dangling
// link holds its letter; which one depends on the listing's order, and the
// dry run foretells either.
TEST_F(CheckRun, DryRunFollowsALinkToABundleThePurgeDeletes) {
  if (!kPosix) GTEST_SKIP() << "symbolic links";
  Config("[2:463/*.*]\nMaxAge=3\nARCsize=1\n");
  const std::string packet = run_.HeaderPacket("out.pkt", 2, 463, 52, 0);
  bool dangled = false;
  for (const char* target : {"1131FFCC.MO0", "1131FFCC.MO1", "0011FFCC.SU0", "1001FFCC.FR0", "x.TH0", "y.SA0"}) {
    SCOPED_TRACE(target);
    std::filesystem::remove_all(run_ / "boxes");
    for (const char* name : {"quillox.log", "words"}) std::filesystem::remove(run_ / name);
    Bundle("2.463.52.0", target, 10, "2000-10-01 10:00:00");
    std::filesystem::create_symlink(target, run_ / "boxes/2.463.52.0/1241FFCC.WE0");
    const std::string first = std::filesystem::directory_iterator(run_ / "boxes/2.463.52.0")->path().filename().string();
    const Outcome done = ExpectForetold({packet});
    // Either way the link goes, and with it its hold on .WE0.
    EXPECT_EQ("1241FFCC.WE0", done.bundle);
    EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(run_ / "boxes/2.463.52.0/1241FFCC.WE0")));
    const std::vector<std::string> link_last = {target, "1241FFCC.WE0"};
    const std::vector<std::string> link_first = {"1241FFCC.WE0", target};
    EXPECT_EQ(first == target ? link_last : link_first, done.deleted);
    dangled = dangled || first == target;
  }
  EXPECT_TRUE(dangled) << "no target came before its link in the listing";
}

// Another run holding a filebox's lock (tests/lock_holder.cpp), from this
// object's making to its end.
class HeldLock {
 public:
  explicit HeldLock(const std::string& box) {
    const std::vector<std::string> argv = {LOCK_HOLDER, box, dir_ / "ready", dir_ / "go"};
    holder_ = std::async(std::launch::async, [argv, this] { return RunProcess(argv, {}, dir_.path()); });
    for (int waited = 0; waited < 10000 && !Exists(dir_ / "ready"); ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    locked_ = ReadFile(dir_ / "ready") == "locked";
  }
  ~HeldLock() {
    WriteFile(dir_ / "go", "");
    holder_.get();
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool locked() const { return locked_; }

 private:
  TempDir dir_;
  std::future<ProcessResult> holder_;
  bool locked_ = false;
};

// Makes the file last written `seconds` before the runs' now, as they read a
// busy flag's age. On POSIX their faked clock moves the times that stat gives
// by its own offset, so their now is the system's; Wine's processes meet the
// file times as they are, so it is kNow there.
void WrittenAgo(const std::string& path, int64_t seconds) {
  namespace fs = std::filesystem;
  fs::file_time_type now = fs::file_time_type::clock::now();
  if (!kPosix && SetLastWriteTime(path, kNow)) now = fs::last_write_time(path);
  fs::last_write_time(path, now - std::chrono::seconds(seconds));
}

// A number from the environment, or `otherwise`.
int EnvironmentNumber(const char* name, int otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : otherwise;
}

// Random configurations, file trees, busy flags, locks and users, each trial
// seeded by its number and so the same on every run: the dry run and then
// the run at the same fake time, compared on all the dry run reports, and
// the tree after the run on what it said would go. QUILLOX_DRY_RUN_TRIALS
// sets how many, from trial QUILLOX_DRY_RUN_FIRST_TRIAL on; the fuzz stage
// runs thousands.
TEST_F(CheckRun, DryRunAgreesWithTheRunOnRandomConfigurationsAndTrees) {
  // Hundreds of runs under Wine would take minutes.
  const int trials = EnvironmentNumber("QUILLOX_DRY_RUN_TRIALS", kPosix ? 300 : 100);
  const int first_trial = EnvironmentNumber("QUILLOX_DRY_RUN_FIRST_TRIAL", 0);
  const std::vector<std::string> templates = {"@DIR/boxes/@LTMAIL", "@DIR/boxes/@STMAIL", "@DIR/boxes/@NET.@node",
                                              "@DIR/boxes/fixed", "@DIR/boxes/sub/@LTMAIL"};
  const std::vector<std::string> times = {"2000-10-01 10:00:00", "2000-10-17 10:00:00", "2000-10-15 12:00:00",
                                          "2000-10-15 11:59:58", "2000-09-18 12:00:00", "1999-10-18 10:00:00",
                                          "2000-10-18 11:59:00"};
  // The tosser's user, for the trials that run as another one.
  constexpr int kTosser = 65534;
  // What the trials reached, by name.
  std::map<std::string, int> reached;
  for (int n = first_trial; n < first_trial + trials; ++n) {
    SCOPED_TRACE("trial " + std::to_string(n) + " (alone: QUILLOX_DRY_RUN_TRIALS=1 QUILLOX_DRY_RUN_FIRST_TRIAL=" +
                 std::to_string(n) + ")");
    std::seed_seq seed = {20001018, n};
    std::mt19937 random(seed);
    const auto pick = [&random](const std::vector<std::string>& options) {
      return options[random() % options.size()];
    };
    const auto chance = [&random](int in) { return random() % in == 0; };
    // All the runs before left, fileboxes beside the program among it.
    for (const auto& entry : std::filesystem::directory_iterator(run_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "Quillox.cfg" && name != Executable("stand-in") && name != Executable("quillox") &&
          name != Executable("quillox-check")) {
        std::filesystem::remove_all(entry.path());
      }
    }
    std::filesystem::create_directory(run_ / "boxes");

    // Who runs it, and how: as the tosser's user, through a shell.
    const bool as_user = kPosix && RunsAsRoot() && chance(5);
    options_.user = as_user ? kTosser : -1;
    options_.through_shell = kPosix && chance(3);
    if (kPosix && RunsAsRoot()) SetOwner(run_.path(), as_user ? kTosser : 0);
    const auto owned = [&](const std::string& path, bool users) {
      if (as_user && users) SetOwner(path, kTosser);
    };

    const LinkAddress address{static_cast<uint16_t>(std::stoi(pick({"1", "2", "2", "2048"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "463", "463", "5020", "40000"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "52", "52", "1042"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "0", "7", "1024"})))};
    const std::string z = std::to_string(address.zone);
    const std::string zn = z + ":" + std::to_string(address.net);
    const std::string znn = zn + "/" + std::to_string(address.node);
    // An archiver that ends late, past a limit of a second: the only one then.
    const bool slow = chance(80);
    const auto keys = [&] {
      std::string text;
      if (chance(2)) text += "FileBox=" + pick(templates) + "\n";
      if (chance(2)) text += "MaxAge=" + pick({"0", "1", "3", "30", "-1"}) + "\n";
      if (chance(2)) text += "ARCsize=" + pick({"-1", "0", "1", "2", "-2"}) + "\n";
      if (chance(3)) text += "repackflag=" + pick({"@DIR/flag.flg", "no flag"}) + "\n";
      if (chance(3) && !slow) text += "arc=" + pick({"STAND", "TWO", "ZIP"}) + "\n";
      if (chance(4) && !slow) text += "ArcTimeout=" + pick({"0", "30"}) + "\n";
      return text;
    };
    std::string general = "[general]\nLogFile=quillox.log\nDeleteLogFile=deleted.log\n";
    general += slow ? "DefaultARC=SLOW\nArcTimeout=1\n" : "DefaultARC=STAND\n";
    if (chance(2)) general += "DefaultFileBox=" + pick(templates) + "\n";
    if (chance(3)) general += "ARCextension=" + pick({"Z", "9", "0-3", "1", "A"}) + "\n";
    if (chance(3)) general += "ARCsize=" + pick({"0", "1", "-2"}) + "\n";
    if (chance(3)) general += "repackflag=@DIR/flag.flg\n";
    const bool outbound = chance(2);
    if (outbound) {
      general += "Outbound=@DIR/outb\n";
      if (!chance(4)) general += "OutboundZone=" + pick({"0", "2", "2", "1"}) + "\n";
      if (chance(2)) general += "BusyTimeout=" + pick({"12", "1", "0"}) + "\n";
    }
    std::string sections = general + "[compress]\nSTAND=" + run_.StandIn() + "\nTWO=" + run_.StandIn("-two") +
                           "\nZIP=" + run_.StandIn("--zip") + "\nSLOW=" + run_.StandIn("--linger 3") + "\n";
    for (const std::string& name : {znn + "." + std::to_string(address.point), znn + ".*", zn + "/*.*", z + ":*/*.*",
                                    std::string("3:*/*.*")}) {
      if (chance(2)) sections += "[" + name + "]\n" + keys();
    }
    run_.Config(sections);

    // The call: a packet, or a list of it and another.
    const std::string packet = run_.HeaderPacket("out.pkt", address.zone, address.net, address.node, address.point);
    std::string target = packet;
    if (chance(4)) {
      const std::string other = run_.HeaderPacket("other.pkt", 2, 463, 53, 0);
      WriteFile(run_ / "out.lst", chance(2) ? packet + "\r\n" : packet + "\r\n" + other + "\r\n");
      target = "@" + (run_ / "out.lst");
    }

    // Bundles of today's name and others, in the boxes that the templates
    // give: files, ZIPs holding a packet of the call's name or another,
    // links, FIFOs; as the tosser's user, some the tosser cannot write.
    const unsigned code = address.point != 0 ? 65536 - address.point : address.node != 0 ? 131072 - address.node : 0;
    char base[16];
    std::snprintf(base, sizeof base, "124%05X", code);
    const std::string bundle_name = pick({"00000000.WE0", "00000000.we0", "00000000.MO5", "00000000.WE"});
    const std::string stem = bundle_name.substr(8, 3);
    std::vector<std::unique_ptr<ImmutableFile>> kept;
    std::set<std::string> zips;
    owned(run_ / "boxes", !chance(3));
    for (const std::string& filebox_template : templates) {
      if (chance(4)) continue;
      const std::string box = ExpandFileBoxTemplate(run_.Paths(filebox_template), address);
      std::filesystem::create_directories(box);
      owned(box, !chance(3));
      if (as_user && chance(4)) {
        std::filesystem::permissions(box, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
      }
      for (int files = random() % 6; files > 0; --files) {
        const std::string name = chance(3) ? pick({"1131FFCC.MO0", "notes.Fri", "README.TXT", "0011FFCC.SU0"})
                                           : base + stem + pick({"0", "1", "2", "3", "A"});
        const std::string path = box + "/" + name;
        if (std::filesystem::exists(std::filesystem::symlink_status(path))) continue;
        if (kPosix && chance(12)) {
          std::filesystem::create_symlink(pick({"nowhere", "1131FFCC.MO0", "README.TXT"}), path);
          continue;
        }
        if (kPosix && chance(20)) {
          MakeFifo(path);
          continue;
        }
        if (chance(20)) {
          std::filesystem::create_directory(path);
          owned(path, !chance(3));
          continue;
        }
        if (chance(8)) {
          WriteFile(path, MakeZip({{pick({"out.pkt", "OUT.PKT", "other.pkt", "x.pkt"}), "packet"}}));
          zips.insert(path);
        } else {
          WriteFile(path, std::string(std::stoi(pick({"0", "500", "972", "973", "1945", "1946"})), 'b'));
        }
        run_.Touch(path, pick(times));
        owned(path, !chance(3));
        if (as_user && chance(6)) std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                                                        std::filesystem::perms::owner_write);
        if (chance(15)) kept.push_back(std::make_unique<ImmutableFile>(path));
      }
      // What runs left: a dead run's private directory and an older version's
      // private file, and a live one's (this test's process id).
      if (chance(4)) {
        const std::string dir = box + "/" + pick({".quillox-4000000000.k3j5h2g8a9q1",
                                                 ".quillox-" + std::to_string(CurrentProcessId()) +
                                                     ".abcdefghijkl"});
        std::filesystem::create_directory(dir);
        WriteFile(dir + "/" + base + stem + "0", "half");
        owned(dir, !chance(3));
      }
      if (chance(6)) WriteFile(box + "/.quillox-4000000001." + base + stem + "0", "half");
    }

    // The link's busy flag: free, the caller's, another program's, empty
    // (as crashmail writes it) before or after the farthest caller started,
    // a run's that lives or one's that ended, of every age; its zone's and
    // its point's directories there or not.
    FileLock live_run;
    if (outbound && !chance(6)) {
      std::filesystem::create_directory(run_ / "outb");
      owned(run_ / "outb", !chance(3));
      ConfigFile config(run_ / "Quillox.cfg");
      GeneralSettings settings;
      ReadGeneralSettings(config, run_.path() + kDirSeparator, &settings);
      for (const std::string& dir : BusyFlagDirectories(settings.outbound, settings.outbound_zone, address)) {
        if (!chance(2)) break;
        std::filesystem::create_directory(dir);
        owned(dir, !chance(3));
      }
      const std::string flag = BusyFlagPath(settings.outbound, settings.outbound_zone, address);
      // The runs' callers: the test and its parent, or the shell and the test.
      const uint32_t farthest = options_.through_shell || ParentProcessId() <= 1 ? CurrentProcessId()
                                                                                 : ParentProcessId();
      const int64_t farthest_age = ProcessAgeSeconds(farthest).value_or(0);
      if (std::filesystem::is_directory(DirectoryPart(flag)) && !chance(3)) {
        const std::string holder =
            pick({"test", "parent", "1", "dead", "text", "empty", "empty", "a dead run", "a live run"});
        if (holder == "a live run") {
          // Held locked by this test as a run holds its own.
          ASSERT_TRUE(RealFileSystem().CreateNewFile(flag, BusyFlagText(4000002), &live_run));
        } else {
          WriteFile(flag, holder == "test"         ? std::to_string(CurrentProcessId()) + "\n"
                          : holder == "parent"     ? std::to_string(ParentProcessId()) + "\n"
                          : holder == "1"          ? "1\n"
                          : holder == "dead"       ? "4000001\n"
                          : holder == "text"       ? "binkd\n"
                          : holder == "a dead run" ? BusyFlagText(4000002)
                                                   : "");
        }
        // Ages well apart from the farthest caller's, so that a second on
        // either clock cannot tip the judgment.
        std::vector<int64_t> ages = {0, 13 * 3600, farthest_age + 3600};
        if (holder != "empty") ages.insert(ages.end(), {1800, 2 * 3600});
        if (holder == "empty" && farthest_age >= 10) ages.push_back(farthest_age / 2);
        const int64_t age = ages[random() % ages.size()];
        if (age > 0) WrittenAgo(flag, age);
        owned(flag, chance(2));
      }
    }

    // Another run holding the lock of the link's filebox.
    std::unique_ptr<HeldLock> held;
    if (chance(10)) {
      ConfigFile config(run_ / "Quillox.cfg");
      GeneralSettings settings;
      ReadLogSettings(config, run_.path() + kDirSeparator, &settings);
      ReadGeneralSettings(config, run_.path() + kDirSeparator, &settings);
      RunLog no_log;
      const std::string filebox = ExpandFileBoxTemplate(
          ReadLinkSettings(config, SelectLinkSection(config, address, no_log), settings).filebox, address);
      if (std::filesystem::is_directory(filebox)) {
        held = std::make_unique<HeldLock>(filebox);
        ASSERT_TRUE(held->locked());
      }
    }
    const auto boxes_before = FileTree(run_ / "boxes");

    // What the run ends with: 2 foretold is a run that fails. Otherwise
    // the archiver decides: "TWO" grows the file "-two" instead of the
    // bundle, a grown ZIP lacks the packets, and "SLOW" ends a second past
    // its limit.
    const auto run_exit_code_of = [&](int check_exit_code, const std::string& report) {
      const auto says = [&report](const std::string& text) { return report.find(text) != std::string::npos; };
      Outcome told = FromReport(report);
      // The bundle copied, or the file its link leads to.
      const std::string chosen = told.filebox + "/" + told.bundle;
      const bool copies_a_zip = says(", a copy of " + told.bundle + ",") && std::filesystem::exists(chosen) &&
                                std::any_of(zips.begin(), zips.end(), [&chosen](const std::string& zip) {
                                  return std::filesystem::equivalent(zip, chosen);
                                });
      if (check_exit_code == 2) return kFails;
      if (slow) return 124;
      if (told.settings["arc"] == "TWO") return 254;
      if (copies_a_zip && told.settings["arc"] != "ZIP") return 254;
      return 0;
    };
    Outcome foretold;
    std::string report;
    Call call{target, bundle_name};
    call.check_exit_code = -1;
    call.run_exit_code_of = run_exit_code_of;
    const Outcome done = ExpectForetold(call, &foretold, &report);
    const auto boxes_after = FileTree(run_ / "boxes");
    held.reset();
    // The bundle is published wherever the archiver could write it and the
    // bundle's name can take the new file.
    const std::string published = done.filebox + "/" + done.bundle;
    if (done.exit_code == 0 && !done.bundle.empty()) {
      EXPECT_TRUE(std::filesystem::exists(published)) << published << "\n" << ReadFile(run_ / "quillox.log");
    }
    // The settings it reports, against what the run did with them.
    EXPECT_EQ(ExpandFileBoxTemplate(foretold.settings["FileBox"], address), done.filebox);
    // A run that keeps the packets writes no flag.
    EXPECT_EQ(foretold.flag.empty() || done.exit_code != 0, !Exists(run_ / "flag.flg")) << foretold.flag;
    if (!foretold.flag.empty()) {
      EXPECT_EQ(run_ / "flag.flg", foretold.flag);
    }
    if (foretold.archiver_started) {
      EXPECT_EQ(foretold.settings["arc"] == "TWO",
                std::find(done.words.begin(), done.words.end(), "-two") != done.words.end());
    }
    if (slow) {
      EXPECT_EQ("1", foretold.settings["ArcTimeout"]);
    }
    // What the run removed from the tree.
    std::vector<std::string> removed;
    const auto same_path = [](const std::string& a, const std::string& b) {
      return std::filesystem::path(a) == std::filesystem::path(b);
    };
    for (const auto& [path, what] : boxes_before) {
      const std::string name = path.substr(path.find_last_of("/\\") + 1);
      // What a private directory holds goes with it.
      if (path.find(".quillox-") != std::string::npos && path.find(".quillox-") + 9 < path.size() - name.size()) {
        continue;
      }
      // A bundle the purge deleted may come back as the new one of its name.
      const bool replaced = name == done.bundle && same_path(run_ / ("boxes/" + path), published) &&
                            std::count(done.deleted.begin(), done.deleted.end(), name) != 0;
      if (boxes_after.count(path) == 0 || replaced) removed.push_back(name);
    }
    std::vector<std::string> said = foretold.deleted;
    std::sort(said.begin(), said.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(said, removed) << report;

    reached["a deletion"] += !removed.empty();
    reached["a leftover removed"] += std::any_of(removed.begin(), removed.end(), [](const std::string& name) {
      return name.rfind(".quillox-", 0) == 0;
    });
    reached["a directory at a bundle's name"] +=
        std::any_of(boxes_before.begin(), boxes_before.end(), [&](const auto& entry) {
          return entry.second.rfind("directory", 0) == 0 && entry.first.find(base) != std::string::npos;
        });
    reached["a new letter"] += done.bundle.size() > 0 && done.bundle.back() != '0' && done.bundle.back() != '5';
    reached["the busy flag " + done.busy] += 1;
    reached["a locked filebox"] += done.locked;
    reached["a flag directory made"] += !done.made.empty() && done.made.back().find("outb") != std::string::npos;
    reached["a run as the tosser's user"] += as_user;
    reached["a run that fails as foretold"] += report.find("\n  error: ") != std::string::npos;
    reached["an archiver past its limit"] += done.exit_code == 124;
    if (HasFailure()) break;
  }
  // The trials reach what matters: told for every run of them, checked for
  // the suite's own, which always makes the same ones.
  std::string all;
  for (const auto& [what, count] : reached) all += "reached " + what + ": " + std::to_string(count) + "\n";
  std::cout << all;
  SCOPED_TRACE(all);
  if (first_trial != 0 || trials < 300) return;
  EXPECT_GT(reached["a deletion"], trials / 25);
  EXPECT_GT(reached["a new letter"], trials / 15);
  for (const char* busy : {"none", "free", "stale", "dead", "caller", "stranger", "cannot"}) {
    EXPECT_GT(reached[std::string("the busy flag ") + busy], 0) << busy;
  }
  EXPECT_GT(reached["a locked filebox"], 0);
  EXPECT_GT(reached["an archiver past its limit"], 0);
  EXPECT_GT(reached["a leftover removed"], 0);
  EXPECT_GT(reached["a directory at a bundle's name"], 0);
  if (kPosix) {
    EXPECT_GT(reached["a flag directory made"], 0);
    EXPECT_GT(reached["a run that fails as foretold"], 0);
  }
  if (kPosix && RunsAsRoot()) {
    EXPECT_GT(reached["a run as the tosser's user"], trials / 10);
  }
}

// Whether `line` is `pattern`, in which each "*" stands for any text.
bool LineMatches(const std::string& line, const std::string& pattern) {
  size_t at = 0;
  size_t from = 0;
  for (size_t star; (star = pattern.find('*', from)) != std::string::npos; from = star + 1) {
    const std::string part = pattern.substr(from, star - from);
    if (from == 0 ? line.compare(0, part.size(), part) != 0 : (at = line.find(part, at)) == std::string::npos) {
      return false;
    }
    at += part.size();
  }
  const std::string last = pattern.substr(from);
  if (from == 0) return line == last;
  return line.size() >= at + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

// The states a run meets, each a row: the dry run, and then the run on the
// same tree, which must do what the dry run said, and the report's lines
// that say so.
TEST_F(CheckRun, DryRunForetellsTheRunInEveryStateItMeets) {
  enum Who { kDirect, kThroughShell, kAsTheTosser };
  constexpr int kTosser = 65534;
  const std::string young = "2000-10-18 10:00:00";
  const std::string aged = "2000-10-01 10:00:00";
  struct File {
    std::string path;   // under the run's directory
    std::string bytes;  // "@ZIP:NAME": a ZIP holding a packet of that name; "@DIR": a directory
    std::string written = "";
  };
  const std::vector<File> kBox = {{"boxes/2.463.52.0/1241FFCC.WE0", "bundle", young},
                                  {"boxes/2.463.52.0/1131FFCC.MO0", "aged", aged}};
  const std::string kOutbound = "Outbound=@DIR/outb\nOutboundZone=2\n";
  const std::string kFlag = "outb/01cf0034.bsy";
  const std::string kNew = "  checked after the archiver's 0 as a ZIP bundle, the packet in its directory with its "
                           "size and CRC-32; as any other, a file larger than 0 bytes; published as 1241FFCC.WE0, or "
                           "the next free letter; otherwise exit code 254";
  const std::string kCopiedZip = "  checked after the archiver's 0 as a ZIP bundle, the packet in its directory with "
                                 "its size and CRC-32; replaces 1241FFCC.WE0 in one step where that is still the "
                                 "bundle copied (else published as 1241FFCC.WE0, or the next free letter); otherwise "
                                 "exit code 254";
  // The private directory's name, and the bundle's inside it, where the system separates them.
  const std::string kAside = "Built aside: .quillox-*.XXXXXXXXXXXX" + NativePath("/");
  const std::string kBusyBox = "  exists: the link is busy, the run deletes no bundle";
  const std::string kStrangers = ": another program's, so the run purges nothing and adds to no bundle: it makes a "
                                 "new one";
  // The farthest of the callers that a run started directly has.
  const uint32_t parent = ParentProcessId();
  const int64_t parent_age = ProcessAgeSeconds(parent).value_or(0);
  const struct {
    const char* what;
    std::string general;  // the [general] lines beyond the fixture's
    std::string section;  // the link's section and its lines
    std::vector<File> files;
    std::string flag = "";       // the busy flag under the run's directory; empty: none
    std::string flag_text = "";  // "@TEST": the test's process id and a line end; "@PARENT": its parent's
    int64_t flag_age = 0;        // seconds before now; 0: written now
    std::string target = "2:463/52";  // or "packet", or "list": of the packet and another
    std::vector<std::string> check_words = {};  // after LINK; empty: the bundle name
    std::string bundle_name = "00000000.WE0";
    Who who = kDirect;
    bool locked = false;                 // another run holds the lock of the filebox 2.463.52.0
    std::vector<std::string> roots = {};  // as the tosser: the paths that stay root's, readable by root alone
    std::vector<std::string> immutable = {};
    int check_exit_code = 0;
    int run_exit_code = 0;
    std::string bundle = "1241FFCC.WE0";  // that the run names
    std::vector<std::string> lines = {};  // of the report, "*" standing for any text
    bool recorded = true;                 // the archiver records its words
  } kCases[] = {
      {"no outbound", "", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "", "", 0, "2:463/52", {}, "00000000.WE0",
       kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: none, no Outbound is set",
        "  bundles are added to: a mailer sending this filebox can still lose what was added"}},
      {"a free flag", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "", "", 0, "2:463/52", {},
       "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/outb/01cf0034.bsy, free: the run takes it, holding its process id, and removes it at its "
        "end"}},
      {"a mailer's flag", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "1\n", 600, "2:463/52", {},
       "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE1",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held by process 1, written * s ago (* process of that id runs here)" + kStrangers, kBusyBox}},
      {"no outbound directory", "Outbound=@DIR/none\nOutboundZone=2\n", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox,
       "", "", 0, "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE1",
       {"Busy flag: @DIR/none/01cf0034.bsy cannot be created: the outbound does not exist; the run purges nothing "
        "and makes a new bundle"}},
      // A stale flag is removed before the purge, which must not take it for its own.
      {"a stale flag, the outbound's path shorter than the filebox's", "Outbound=@DIR/o\nOutboundZone=2\n",
       "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "o/01cf0034.bsy", "1\n", 16 * 3600, "2:463/52", {},
       "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/o/01cf0034.bsy, held by process 1, written * s ago (* process of that id runs here): older than BusyTimeout 12 hours, "
        "the run removes it and takes its own",
        "  delete 1131FFCC.MO0 (4 bytes, written 2000-10-01 10:00:00)"}},
      {"a stale flag, the outbound's path longer", "Outbound=@DIR/the-outbound-of-the-mailer\nOutboundZone=2\n",
       "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "the-outbound-of-the-mailer/01cf0034.bsy", "1\n", 16 * 3600,
       "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/the-outbound-of-the-mailer/01cf0034.bsy, held by process 1, written * s ago (* process of that id runs here): older "
        "than BusyTimeout 12 hours, the run removes it and takes its own"}},
      {"a point of another zone: two levels of flag directories to make", kOutbound,
       "[1:463/*.*]\nARCsize=1\nMaxAge=3\n",
       {{"boxes/1.463.52.7/1240FFF9.WE0", "bundle", young}, {"boxes/1.463.52.7/1131FFF9.MO0", "aged", aged}}, "", "",
       0, "1:463/52.7", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1240FFF9.WE0",
       {"Busy flag: @DIR/outb.001/01cf0034.pnt/00000007.bsy, free: the run creates @DIR/outb.001 and "
        "@DIR/outb.001/01cf0034.pnt, takes it, holding its process id, and removes it at its end",
        "  delete 1131FFF9.MO0 (4 bytes, written 2000-10-01 10:00:00)"}},
      {"the caller's flag", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "@TEST", 600, "2:463/52",
       {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held by process *, written * s ago (* process of that id runs here), which called this check: the "
        "caller's, so the run goes on as usual",
        "  delete 1131FFCC.MO0 (4 bytes, written 2000-10-01 10:00:00)"}},
      {"the flag of the tosser that ran the shell", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag,
       "@TEST", 600, "2:463/52", {}, "00000000.WE0", kThroughShell, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held by process *, written * s ago (* process of that id runs here), which called this check's caller: "
        "the caller's, so the run goes on as usual"}},
      {"the caller's caller's flag", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "@PARENT", 600,
       "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held by process *, written * s ago (* process of that id runs here), which called this check's caller: "
        "the caller's, so the run goes on as usual"}},
      {"beyond the callers a shell leaves", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "@PARENT",
       600, "2:463/52", {}, "00000000.WE0", kThroughShell, false, {}, {}, 0, 0, "1241FFCC.WE1",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held by process *, written * s ago (* process of that id runs here)" + kStrangers, kBusyBox}},
      {"text that names no process", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "binkd\n", 600,
       "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE1",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held, holding text that names no process, written * s ago" +
            kStrangers,
        kBusyBox}},
      {"an empty flag written just now", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, kFlag, "", 0,
       "2:463/52", {}, "00000000.WE0", kThroughShell, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held, empty (as crashmail writes it), written * s ago, since this "
        "check's farthest caller, process *, started * s ago: the caller's, so the run goes on as usual",
        "  delete 1131FFCC.MO0 (4 bytes, written 2000-10-01 10:00:00)"}},
      {"an empty flag written before the farthest caller started", kOutbound, "[2:463/*.*]\nARCsize=1\nMaxAge=3\n",
       kBox, kFlag, "", parent_age + 3600, "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {}, 0, 0,
       "1241FFCC.WE1",
       {"Busy flag: @DIR/outb/01cf0034.bsy, held, empty (as crashmail writes it), written * s ago, before this "
        "check's farthest caller, process *, started * s ago" + kStrangers}},
      {"an archiver past ArcTimeout", "ArcTimeout=1\n", "[2:463/*.*]\narc=SLOW\n", {}, "", "", 0, "2:463/52", {},
       "00000000.WE0", kDirect, false, {}, {}, 0, 124, "1241FFCC.WE0",
       {"  ArcTimeout = 1 (from [general] ArcTimeout)",
        "  the archiver may take 1 second (ArcTimeout): if it takes longer, the run stops it and ends with exit "
        "code 124"}},
      {"the link's own ArcTimeout", "ArcTimeout=1\n", "[2:463/*.*]\nArcTimeout=30\n", {}, "", "", 0, "2:463/52", {},
       "00000000.WE0", kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"  ArcTimeout = 30 (from [2:463/*.*] ArcTimeout)",
        "  the archiver may take 30 seconds (ArcTimeout): if it takes longer, the run stops it and ends with exit "
        "code 124"}},
      {"no ArcTimeout", "", "[2:463/*.*]\n", {}, "", "", 0, "2:463/52", {}, "00000000.WE0", kDirect, false, {}, {},
       0, 0, "1241FFCC.WE0",
       {"  ArcTimeout = 0 (built-in default)",
        "  the archiver may take as long as it takes: ArcTimeout 0 sets no limit"}},
      {"a filebox the tosser's user cannot write", "", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "", "", 0,
       "2:463/52", {}, "00000000.WE0", kAsTheTosser, false,
       {"boxes/2.463.52.0", "boxes/2.463.52.0/1241FFCC.WE0", "boxes/2.463.52.0/1131FFCC.MO0"}, {}, 2, kFails,
       "1241FFCC.WE1",
       {"  error: exists, but this user cannot create files in it: the archiver cannot write the bundle there, and "
        "every run fails",
        "  keep 1131FFCC.MO0 (4 bytes, written 2000-10-01 10:00:00): aged, but the run cannot remove it, so it "
        "stays and holds its name"}},
      {"an aged bundle the tosser's user can neither read nor remove", "", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n",
       kBox, "", "", 0, "2:463/52", {}, "00000000.WE0", kAsTheTosser, false, {"boxes/2.463.52.0/1131FFCC.MO0"},
       {"boxes/2.463.52.0/1131FFCC.MO0"}, 0, 0, "1241FFCC.WE0",
       {"  keep 1131FFCC.MO0 (4 bytes, written 2000-10-01 10:00:00): aged, but the run cannot remove it, so it "
        "stays and holds its name"}},
      {"another run holding the filebox's lock", "", "[2:463/*.*]\nARCsize=1\nMaxAge=3\n", kBox, "", "", 0,
       "2:463/52", {}, "00000000.WE0", kDirect, true, {}, {}, 0, 0, "1241FFCC.WE1",
       {"Lock: another run holds the filebox's lock now: the run adds to no bundle and makes a new one under the "
        "next free letter",
        "  .WE0: 6 bytes, full", kAside + "1241FFCC.WE1 (a directory of the run's own, its process id and 12 "
        "random characters in its name), a new bundle"}},
      {"no letter left while another run holds the lock", "ARCextension=0\n", "[2:463/*.*]\nARCsize=1\n", kBox, "",
       "", 0, "2:463/52", {}, "00000000.WE0", kDirect, true, {}, {}, 2, 254, "",
       {"Bundle: none",
        "  error: no name is left that the run may write: every name up to the last one it may take is held by "
        "something that is no file, or is a bundle that it may not add to; the run logs so, starts no archiver and "
        "ends with exit code 254",
        "Archiver: not started"}},
      {"a new bundle, for an address", "", "[2:463/*.*]\n", {}, "", "", 0, "2:463/52", {}, "00000000.WE0", kDirect,
       false, {}, {}, 0, 0, "1241FFCC.WE0", {kNew}},
      {"a new bundle, for a packet", "", "[2:463/*.*]\n", {}, "", "", 0, "packet", {}, "00000000.WE0", kDirect,
       false, {}, {}, 0, 0, "1241FFCC.WE0", {kNew}},
      {"a new bundle, for a list of two packets", "", "[2:463/*.*]\n", {}, "", "", 0, "list", {}, "00000000.WE0",
       kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0",
       {"  checked after the archiver's 0 as a ZIP bundle, each of the 2 packets in its directory with its size and "
        "CRC-32; as any other, a file larger than 0 bytes; published as 1241FFCC.WE0, or the next free letter; "
        "otherwise exit code 254"}},
      {"an existing ZIP, packed by an archiver that writes ZIPs", "", "[2:463/*.*]\narc=ZIP\n",
       {{"boxes/2.463.52.0/1241FFCC.WE0", "@ZIP:other.pkt", young}}, "", "", 0, "packet", {}, "00000000.WE0",
       kDirect, false, {}, {}, 0, 0, "1241FFCC.WE0", {kCopiedZip}},
      {"an existing ZIP, grown by an archiver that writes none", "", "[2:463/*.*]\n",
       {{"boxes/2.463.52.0/1241FFCC.WE0", "@ZIP:other.pkt", young}}, "", "", 0, "packet", {}, "00000000.WE0",
       kDirect, false, {}, {}, 0, 254, "1241FFCC.WE0", {kCopiedZip}},
      {"a list whose packet the bundle holds", "", "[2:463/*.*]\n",
       {{"boxes/2.463.52.0/1241FFCC.WE0", "@ZIP:out.pkt", young}}, "", "", 0, "list", {}, "00000000.WE0", kDirect,
       false, {}, {}, 0, 0, "1241FFCC.WE1",
       {"  .WE0: * bytes, holds a packet named out.pkt, which adding would replace, passed over",
        "Bundle: 1241FFCC.WE1"}},
      {"missing levels under a directory the tosser's user cannot write", "",
       "[2:463/*.*]\nFileBox=@DIR/locked/sub/@LTMAIL\n", {{"locked", "@DIR"}}, "", "", 0, "2:463/52", {},
       "00000000.WE0", kAsTheTosser, false, {"locked"}, {}, 2, kFails, "1241FFCC.WE0",
       {"  error: does not exist, nor does the directory above it, and @DIR/locked/, where the missing directories "
        "would be made, cannot be written: the run cannot create them, and every run fails"}},
      {"the same, with 7-Zip", "", "[2:463/*.*]\nFileBox=@DIR/locked/sub/@LTMAIL\narc=7Z\n", {{"locked", "@DIR"}},
       "", "", 0, "2:463/52", {}, "00000000.WE0", kAsTheTosser, false, {"locked"}, {}, 2, kFails, "1241FFCC.WE0",
       {"  error: does not exist, nor does the directory above it, and @DIR/locked/, where the missing directories "
        "would be made, cannot be written: the run cannot create them, and every run fails"},
       false},
      {"a tosser that writes its extensions in lower case", "", "[2:463/*.*]\nARCsize=1\n",
       {{"boxes/2.463.52.0/1241FFCC.we0", "bundle", young}}, "", "", 0, "2:463/52", {"--lower"}, "00000000.we0",
       kDirect, false, {}, {}, 0, 0, "1241FFCC.we0",
       {"Bundle: 1241FFCC.we0", "  for 00000000.we0, ARCsize 1: a bundle is full beyond 972.8 bytes",
        "  .we0: 6 bytes", kAside + "1241FFCC.we0 (a directory of the run's own, its process id "
                           "and 12 random characters in its name), a copy of 1241FFCC.we0, which stays "
                           "published meanwhile"}},
  };
  const std::string packet = run_.HeaderPacket("out.pkt", 2, 463, 52, 0);
  const std::string other = run_.HeaderPacket("other.pkt", 2, 463, 53, 0);
  const std::string point = run_.HeaderPacket("point.pkt", 1, 463, 52, 7);
  WriteFile(run_ / "out.lst", packet + "\r\n" + other + "\r\n");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (!kPosix && (c.who != kDirect || !c.roots.empty() || !c.immutable.empty())) continue;
    if (c.who == kAsTheTosser && !RunsAsRoot()) continue;
    if (c.flag_text == "@PARENT" && parent <= 1) continue;
    if (std::string(c.what) == "the same, with 7-Zip" && !FindProgram("7zz").problem.empty()) continue;
    for (const char* dir : {"boxes", "outb", "outb.001", "o", "the-outbound-of-the-mailer", "locked"}) {
      std::filesystem::remove_all(run_ / dir);
    }
    for (const char* name : {"quillox.log", "deleted.log", "words"}) std::filesystem::remove(run_ / name);
    std::filesystem::create_directories(run_ / "outb");
    std::filesystem::create_directories(run_ / "o");
    std::filesystem::create_directories(run_ / "the-outbound-of-the-mailer");
    std::filesystem::create_directories(run_ / "boxes");
    run_.Config("[general]\nLogFile=quillox.log\nDeleteLogFile=deleted.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
                "DefaultARC=STAND\n" + c.general + "[compress]\nSTAND=" + run_.StandIn() + "\nZIP=" +
                run_.StandIn("--zip") + "\nSLOW=" + run_.StandIn("--linger 3") + "\n7Z=7zz a -tzip -bd -y\n" +
                c.section);
    for (const File& file : c.files) {
      const std::string path = run_ / file.path;
      std::filesystem::create_directories(file.bytes == "@DIR" ? path : path.substr(0, path.find_last_of("/\\")));
      if (file.bytes.rfind("@ZIP:", 0) == 0) {
        WriteFile(path, MakeZip({{file.bytes.substr(5), "packet"}}));
      } else if (file.bytes != "@DIR") {
        WriteFile(path, file.bytes);
      }
      if (!file.written.empty()) run_.Touch(path, file.written);
    }
    if (!c.flag.empty()) {
      const std::string text = c.flag_text == "@TEST"     ? std::to_string(CurrentProcessId()) + "\n"
                               : c.flag_text == "@PARENT" ? std::to_string(parent) + "\n"
                                                          : c.flag_text;
      WriteFile(run_ / c.flag, text);
      if (c.flag_age > 0) WrittenAgo(run_ / c.flag, c.flag_age);
    }
    // As the tosser: everything the tosser's, but the roots.
    if (c.who == kAsTheTosser) {
      for (const auto& entry : std::filesystem::recursive_directory_iterator(run_.path())) {
        SetOwner(entry.path().string(), kTosser);
      }
      SetOwner(run_.path(), kTosser);
      for (const std::string& root : c.roots) {
        SetOwner(run_ / root, 0);
        if (!std::filesystem::is_directory(run_ / root)) {
          std::filesystem::permissions(run_ / root, std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write);
        }
      }
    }
    std::vector<std::unique_ptr<ImmutableFile>> kept;
    for (const std::string& path : c.immutable) {
      kept.push_back(std::make_unique<ImmutableFile>(run_ / path));
      ASSERT_TRUE(kept.back()->locked());
    }
    std::unique_ptr<HeldLock> held;
    if (c.locked) {
      held = std::make_unique<HeldLock>(run_ / "boxes/2.463.52.0");
      ASSERT_TRUE(held->locked());
    }
    options_.user = c.who == kAsTheTosser ? kTosser : -1;
    options_.through_shell = c.who == kThroughShell;

    Call call{c.target == "packet" ? packet : c.target == "list" ? "@" + (run_ / "out.lst") : c.target,
              c.bundle_name};
    if (c.target == "2:463/52") call.packet = packet;
    if (c.target == "1:463/52.7") call.packet = point;
    call.check_words = c.check_words;
    call.check_exit_code = c.check_exit_code;
    call.run_exit_code = c.run_exit_code;
    call.recorded = c.recorded;
    std::string report;
    const Outcome done = ExpectForetold(call, nullptr, &report);
    EXPECT_EQ(c.bundle, done.bundle) << report;
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(report.substr(start, end - start));
    }
    for (const std::string& line : c.lines) {
      const std::string want = run_.Paths(line);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&want](const std::string& said) {
        return LineMatches(said, want);
      })) << want << "\n" << report;
    }
    options_.user = -1;
    options_.through_shell = false;
    if (RunsAsRoot() && kPosix) SetOwner(run_.path(), 0);
  }
}

TEST_F(CheckRun, DryRunForAnAddressOrAListAndTodaysBundleName) {
  Config("[2:463/*.*]\nrepackflag=@DIR/repack.flg\n");
  const std::string packet = run_.HeaderPacket("out.pkt", 2, 463, 52, 0);
  WriteFile(run_ / "out.lst", packet + "\r\n");
  const ProcessResult by_address = run_.Check({"2:463/52"}, options_);
  EXPECT_EQ(0, by_address.exit_code);
  const Outcome outcome = FromReport(by_address.output);
  EXPECT_EQ("2:463/*.*", outcome.section);
  // 18 October 2000 is a Wednesday.
  EXPECT_EQ("1241FFCC.WE0", outcome.bundle);
  EXPECT_NE(std::string::npos, by_address.output.find("Link: 2:463/52.0\n")) << by_address.output;
  EXPECT_NE(std::string::npos, by_address.output.find("Repack flag: " + (run_ / "repack.flg")));

  const ProcessResult by_list = run_.Check({"@" + (run_ / "out.lst"), "00000000.MO0"}, options_);
  EXPECT_EQ(0, by_list.exit_code);
  EXPECT_EQ("1241FFCC.MO0", FromReport(by_list.output).bundle);
  // The last word, or on Windows the end of the one command line.
  const std::string list = "@" + (run_ / "out.lst");
  const std::vector<std::string> words = FromReport(by_list.output).words;
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(list, words.back().substr(words.back().size() - std::min(words.back().size(), list.size())));

  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"2:463"}, {"@" + (run_ / "missing.lst")}, {"-h"}, {"a", "b", "c"}}) {
    SCOPED_TRACE(arguments[0]);
    EXPECT_EQ(2, run_.Check(arguments, options_).exit_code);
  }
}

// The report's own words, line by line, and the dry run's exit code: 0 when
// the run would pack, 2 when it would fail.
TEST_F(CheckRun, DryRunReportsInItsOwnWords) {
  std::filesystem::create_directories(run_ / "boxes/2.463.52.0");
  WriteFile(run_ / "afile", "");
  const std::string packet = run_.HeaderPacket("out.pkt", 2, 463, 52, 0);
  const std::string other = run_.HeaderPacket("other.pkt", 2, 463, 53, 0);
  WriteFile(run_ / "out.lst", packet + "\r\n" + other + "\r\n\r\n" + (run_ / "missing.pkt") + "\r\n");
  const std::string list = run_ / "out.lst";
  const std::string too_long(300, 'a');
  const struct {
    const char* what;
    std::string sections;
    std::string target;
    int exit_code;
    std::vector<std::string> lines;
  } kCases[] = {
      {"MaxAge 0", "[2:463/*.*]\nMaxAge=0\n", "2:463/52", 0,
       {"  exists: the run looks for aged bundles, but MaxAge 0 deletes none"}},
      {"MaxAge 3", "[2:463/*.*]\nMaxAge=3\n", "2:463/52", 0,
       {"  exists: the run deletes the bundles written before 2000-10-15 12:00:00 (MaxAge 3)"}},
      {"ARCsize 1", "[2:463/*.*]\nARCsize=1\n", "2:463/52", 0,
       {"  ARCsize = 1 (from [2:463/*.*] ARCsize)",
        "  for 00000000.WE0, ARCsize 1: a bundle is full beyond 972.8 bytes"}},
      {"ARCsize 3", "[2:463/*.*]\nARCsize=3\n", "2:463/52", 0,
       {"  for 00000000.WE0, ARCsize 3: a bundle is full beyond 2918.4 bytes"}},
      {"ARCsize 5", "[2:463/*.*]\nARCsize=5\n", "2:463/52", 0,
       {"  for 00000000.WE0, ARCsize 5: a bundle is full beyond 4864.0 bytes"}},
      {"ARCsize -2", "[2:463/*.*]\nARCsize=-2\n", "2:463/52", 0,
       {"  ARCsize = -2 (from [2:463/*.*] ARCsize)",
        "  for 00000000.WE0, ARCsize -2: every bundle counts as full, even an empty one"}},
      {"settings from [general] and built in", "[2:463/*.*]\n", "2:463/52", 0,
       {"  FileBox = @DIR/boxes/@LTMAIL (from [general] DefaultFileBox)", "  MaxAge = 0 (built-in default)",
        "  ARCsize = -1 (built-in default)", "  for 00000000.WE0, ARCsize -1: the tosser's extension as it is"}},
      {"a packet", "[2:463/*.*]\n", packet, 0, {"Link: 2:463/52.0, read from the packet " + packet}},
      {"a list", "[2:463/*.*]\n", "@" + list, 0,
       {"Link: 2:463/52.0, read from the first packet of the list " + list + ", " + packet,
        "Packets in the list " + list + ":", "  " + packet + ": for 2:463/52.0, 60 bytes",
        "  " + other + ": for 2:463/53.0, 60 bytes; warning: another destination, packed all the same into "
                       "the bundle for 2:463/52.0",
        "  " + (run_ / "missing.pkt") + ": warning: no such file; the archiver cannot pack it"}},
      {"node and net 0", "[2:*/*.*]\n", "2:0/0", 0,
       {"Section: GENERAL", "  [2:0/0.0]: not in the file", "  [2:0/0.*]: passed over, the point is 0",
        "  [2:0/*.*]: passed over, the node is 0", "  [2:*/*.*]: passed over, the net is 0",
        "  GENERAL: no link section applies; the link settings are read from [general]"}},
      {"the highest net", "[2:*/*.*]\n", "2:65535/1", 0,
       {"Link: 2:65535/1.0", "Section: [2:*/*.*]", "  [2:65535/*.*]: not in the file", "  [2:*/*.*]: chosen"}},
      {"a net beyond 16 bits", "[2:*/*.*]\n", "2:65536/1", 2, {}},
      {"a point @STMAIL cannot name", "[2:463/52.*]\nFileBox=@DIR/boxes/@STMAIL\n", "2:463/52.1024", 0,
       {"Filebox: @DIR/boxes/020EF01K.00",
        "  warning: @STMAIL cannot name the point 1024 and drops digits: this box is also 2:463/52.0's, "
        "and the two links' bundles meet in it"}},
      {"a zone and a node @STMAIL cannot name", "[2048:*/*.*]\nFileBox=@DIR/boxes/@STMAIL\n", "2048:463/32820", 0,
       {"  warning: @STMAIL cannot name the zone 2048, node 32820 and drops digits: this box is also "
        "0:463/52.0's, and the two links' bundles meet in it"}},
      {"@STMAIL beside a macro that tells the zones apart",
       "[2048:*/*.*]\nFileBox=@DIR/boxes/@ZONE.@STMAIL\n", "2048:463/52", 0, {"Filebox: @DIR/boxes/2048.000EF01K.00"}},
      {"a filebox name too long", "[2:463/*.*]\nFileBox=@DIR/boxes/" + too_long + "\n", "2:463/52", 2,
       {"  error: the run cannot create it: " + too_long.substr(0, 40) + "... is a name of 300 bytes, longer "
        "than the 255 a file system allows; the archiver cannot write the bundle there, and every run fails"}},
      {"a file in the filebox's place", "[2:463/*.*]\nFileBox=@DIR/afile\n", "2:463/52", 2,
       {"  error: something that is no directory holds its name: the run cannot create it, and the archiver "
        "cannot write the bundle there"}},
      {"a missing parent",
       "[2:463/*.*]\nFileBox=@DIR/missing/@LTMAIL\n",
       "2:463/52",
       0,
       {"  does not exist, nor does the directory above it: the run creates @DIR/missing, then the "
        "filebox"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Config(c.sections);
    const ProcessResult result = run_.Check({c.target, "00000000.WE0"}, options_);
    EXPECT_EQ(c.exit_code, result.exit_code) << result.output;
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::string::npos, ("\n" + result.output).find("\n" + run_.Paths(line) + "\n"))
          << run_.Paths(line) << "\n" << result.output;
    }
  }
  // With no link section, the link's own keys are read from [general].
  run_.Config("[general]\nMaxAge=5\nDefaultARC=STAND\n[compress]\nSTAND=" + run_.StandIn() + "\n");
  const ProcessResult general = run_.Check({"2:0/5"}, options_);
  EXPECT_NE(std::string::npos, general.output.find("\n  MaxAge = 5 (from [general] MaxAge)\n")) << general.output;
  run_.Config("[general]\nDefaultARC=GONE\n[compress]\nGONE=@DIR/gone/zip -a\n");
  const ProcessResult no_archiver = run_.Check({"2:463/52"}, options_);
  EXPECT_EQ(2, no_archiver.exit_code) << no_archiver.output;
  EXPECT_NE(std::string::npos, no_archiver.output.find("  the archiver cannot be started: ")) << no_archiver.output;
  // @XNET spells net 791 ON: the filebox CON is the console on Windows.
  Config("[2:791/*.*]\nFileBox=@DIR/boxes/C@XNET\n");
  const ProcessResult device = run_.Check({"2:791/1"}, options_);
  EXPECT_EQ(kPosix ? 0 : 2, device.exit_code) << device.output;
  EXPECT_EQ(!kPosix, device.output.find("\n  error: the run cannot create it: CON is the name of the device CON on "
                                        "Windows;") != std::string::npos)
      << device.output;
  // STMAIL warns only where a part is beyond it.
  Config("[2:463/52.*]\nFileBox=@DIR/boxes/@STMAIL\n");
  EXPECT_EQ(std::string::npos, run_.Check({"2:463/52.1023"}, options_).output.find("warning: @STMAIL"))
      << "1023 fits";
}

TEST_F(CheckRun, ExitCodeTellsCleanWarningsAndErrors) {
  const struct {
    std::string sections;
    int exit_code;
    std::string summary;
  } kCases[] = {
      {"[2:463/*.*]\nMaxAge=7\n", 0, "0 errors, 0 warnings, 0 notes"},
      {"[2:463/*.*]\nMaxAg=7\n", 1, "0 errors, 1 warning, 0 notes"},
      {"[2:463/*.*]\nFileBox=\nMaxAg=7\n", 2, "1 error, 1 warning, 0 notes"},
      // A name no file system takes: in the template's own text, or for an exact section's address.
      {"[2:463/*.*]\nFileBox=@DIR/boxes/" + std::string(256, 'a') + "/@LTMAIL\n", 2, "1 error, 0 warnings, 0 notes"},
      {"[2:463/52.0]\nFileBox=@DIR/boxes/" + std::string(250, 'a') + "@LTMAIL\n", 2, "1 error, 0 warnings, 0 notes"},
      {"[2:463/*.*]\nFileBox=@DIR/boxes/" + std::string(250, 'a') + "@LTMAIL\n", 0, "0 errors, 0 warnings, 0 notes"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sections);
    Config(c.sections);
    const auto before = FileTree(run_.path(), Programs());
    const ProcessResult result = run_.Check({});
    EXPECT_EQ(c.exit_code, result.exit_code) << result.output;
    EXPECT_NE(std::string::npos, result.output.find((run_ / "Quillox.cfg") + ": " + c.summary + "\n"))
        << result.output;
    EXPECT_EQ(before, FileTree(run_.path(), Programs()));
  }
  Config("[2:463/*.*]\nMaxAg=7\n");
  EXPECT_NE(std::string::npos,
            run_.Check({}).output.find((run_ / "Quillox.cfg") + ":9: warning: unknown key 'MaxAg'"));
}

// --user: the files as the tosser's user meets them, after a root test run
// left a box that user cannot write and a bundle it cannot read.
TEST_F(CheckRun, UserMeetsTheFilesAsTheTosserWould) {
  Config("[2:463/*.*]\nMaxAge=7\n");
  if (!kPosix) {
    const ProcessResult result = run_.Check({"--user", "nobody"});
    EXPECT_EQ(2, result.exit_code);
    EXPECT_NE(std::string::npos, result.output.find("--user is not supported on this system")) << result.output;
    return;
  }
  if (ReadFile("/etc/passwd").find("\nnobody:") == std::string::npos) GTEST_SKIP() << "no user nobody";
  namespace fs = std::filesystem;
  fs::permissions(run_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const std::string bundle = Bundle("2.463.52.0", "1241FFCC.WE0", 42, "2000-10-17 10:00:00");
  // As an archiver run by root under umask 077 leaves it.
  fs::permissions(bundle, fs::perms::owner_read | fs::perms::owner_write);
  for (const std::string& dir : {run_ / "boxes", run_ / "boxes/2.463.52.0"}) {
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }
  const auto before = FileTree(run_.path(), Programs());
  const ProcessResult as_nobody = run_.Check({"--user", "nobody"});
  EXPECT_EQ(before, FileTree(run_.path(), Programs()));
  EXPECT_EQ(2, as_nobody.exit_code) << as_nobody.output;
  for (const std::string& path : {run_ / "boxes/", run_ / "boxes/2.463.52.0/", bundle}) {
    SCOPED_TRACE(path);
    EXPECT_NE(std::string::npos, as_nobody.output.find("the tosser's user nobody cannot")) << as_nobody.output;
    EXPECT_NE(std::string::npos, as_nobody.output.find(" " + path + " (")) << as_nobody.output;
    EXPECT_NE(std::string::npos, as_nobody.output.find("mend it with: chown nobody:")) << as_nobody.output;
    EXPECT_NE(std::string::npos, as_nobody.output.find(" " + path + "\n")) << as_nobody.output;
  }
  // The logs beside the program, in a directory nobody cannot write.
  EXPECT_NE(std::string::npos, as_nobody.output.find("a run as nobody writes no log")) << as_nobody.output;

  // The user that owns them all meets nothing: the same findings as without --user.
  const ProcessResult as_owner = run_.Check({"--user", "root"});
  EXPECT_EQ(run_.Check({}).output, as_owner.output);
  EXPECT_EQ(2, run_.Check({"--user", "no-such-user-here"}).exit_code);
  EXPECT_EQ(2, run_.Check({"--user"}).exit_code);
}

// --user judges a bundle by what the run and the mailer do with it: they
// read it, and remove and rename it with the rights of its directory. A
// root-owned bundle in the tosser's box is fine; one the tosser cannot read
// fails every run that chooses it.
TEST_F(CheckRun, UserJudgesABundleByWhatTheRunAndTheMailerNeed) {
  if (!kPosix || !RunsAsRoot()) GTEST_SKIP() << "runs as another user";
  if (ReadFile("/etc/passwd").find("\nnobody:x:65534:") == std::string::npos) GTEST_SKIP() << "no user nobody";
  constexpr int kNobody = 65534;
  Config("[2:463/*.*]\nARCsize=100\nMaxAge=7\n");
  const std::string packet = run_.HeaderPacket("out.pkt", 2, 463, 52, 0);
  const std::string bundle = Bundle("2.463.52.0", "1241FFCC.WE0", 42, "2000-10-18 10:00:00");
  for (const std::string& path : {run_.path(), run_ / "boxes", run_ / "boxes/2.463.52.0"}) {
    ASSERT_TRUE(SetOwner(path, kNobody));
  }
  RunOptions as_nobody = options_;
  as_nobody.user = kNobody;

  const ProcessResult fine = run_.Check({"--user", "nobody"});
  // A warning stays: no Outbound.
  EXPECT_EQ(1, fine.exit_code) << fine.output;
  EXPECT_EQ(std::string::npos, fine.output.find(bundle)) << fine.output;
  EXPECT_EQ(0, run_.Run({"00000000.WE0", packet}, as_nobody).exit_code);
  EXPECT_EQ(std::string(42, 'b') + "z", ReadFile(bundle)) << "the run added to it";

  ASSERT_TRUE(SetOwner(bundle, 0));
  std::filesystem::permissions(bundle, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const ProcessResult unreadable = run_.Check({"--user", "nobody"});
  EXPECT_EQ(2, unreadable.exit_code) << unreadable.output;
  EXPECT_NE(std::string::npos,
            unreadable.output.find("error: the tosser's user nobody cannot read " + bundle + " (root:root, mode "
                                   "0600): the run as nobody cannot copy it to add to it, nor the mailer send it"))
      << unreadable.output;
  const ProcessResult check = run_.Check({"2:463/52"}, as_nobody);
  EXPECT_EQ(2, check.exit_code) << check.output;
  EXPECT_NE(std::string::npos, check.output.find("\n  error: the run cannot read 1241FFCC.WE0 to copy it: it ends with "
                                                 "exit code 254 and starts no archiver\n"))
      << check.output;
  EXPECT_EQ(254, run_.Run({"00000000.WE0", packet}, as_nobody).exit_code);
}

// The sample and the README's examples, with the directories they name made
// under the run's directory, need no diagnostic.
TEST_F(CheckRun, SampleAndReadmeExamplesAreClean) {
  if (!kPosix) GTEST_SKIP() << "the sample and the examples are Linux ones";
  const auto local = [this](std::string text) {
    for (const char* root : {"/var/log/", "/var/spool/"}) {
      for (size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, 4, run_.path());
    }
    return text;
  };
  std::vector<std::string> configurations = {ReadFile(std::string(QUILLOX_SOURCE_DIR) + "/doc/Quillox.cfg")};
  const std::string readme = ReadFile(std::string(QUILLOX_SOURCE_DIR) + "/README.md");
  for (size_t at = 0; (at = readme.find("```ini\n", at)) != std::string::npos;) {
    at += 7;
    const std::string block = readme.substr(at, readme.find("```", at) - at);
    // The Windows examples name drives and programs that a Windows system has.
    if (block.find(":\\") == std::string::npos) configurations.push_back(block);
  }
  for (const std::string& configuration : configurations) {
    SCOPED_TRACE(configuration);
    const std::string text = local(configuration);
    // Every directory it names above a file or a filebox.
    for (size_t at = 0; (at = text.find(run_.path(), at)) != std::string::npos; ++at) {
      const std::string path = text.substr(at, text.find_first_of("\n @", at) - at);
      std::filesystem::create_directories(path.substr(0, path.rfind('/')));
      // The mailer's outbound is a directory itself.
      if (at >= 9 && text.compare(at - 9, 9, "Outbound=") == 0) {
        std::filesystem::create_directories(path);
      }
    }
    WriteFile(run_ / "Quillox.cfg", text);
    const ProcessResult result = run_.Check({});
    EXPECT_EQ(0, result.exit_code) << result.output;
  }
}

}  // namespace
}  // namespace quillox::testing
