// quillox-check as a sysop runs it: the configuration's diagnostics, and a
// dry run that must foretell what the next real run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <memory>
#include <tuple>

#include "filebox/template.h"
#include "packet/link_address.h"
#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"
#include "tests/support/immutable_file.h"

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
  int exit_code = 0;                            // the run's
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
    if (!(value = After(line, "Bundle: ")).empty()) outcome.bundle = value;
    if (!(value = After(line, "Repack flag: ")).empty() && value.rfind("none", 0) != 0) {
      outcome.flag = value.substr(0, value.rfind(", written"));
    }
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
    if (!(value = After(line, "Генерируем имя бандла для ")).empty()) {
      outcome.bundle = value.substr(value.find(" -> ") + 4);
    }
  }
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

  // Runs the dry run and then the run for the same arguments at the same fake
  // time, and expects the dry run to have foretold what the run did.
  Outcome ExpectForetold(const std::string& packet, const std::string& bundle_name,
                         const std::string& log = "quillox.log", Outcome* report = nullptr,
                         int run_exit_code = 0) {
    // -1: the run packs (0) or, where the archiver wrote no bundle that can be
    // published there, keeps the packets (254); the caller tells which.
    const auto before = FileTree(run_.path(), Programs());
    const ProcessResult check = run_.Check({packet, bundle_name}, options_);
    EXPECT_EQ(0, check.exit_code) << check.output;
    EXPECT_EQ(before, FileTree(run_.path(), Programs())) << "the dry run changed something";
    const Outcome foretold = FromReport(check.output);
    if (report) *report = foretold;

    const int exit_code = run_.Run({bundle_name, packet}, options_).exit_code;
    if (run_exit_code == -1) {
      EXPECT_TRUE(exit_code == 0 || exit_code == 254) << exit_code;
    } else {
      EXPECT_EQ(run_exit_code, exit_code);
    }
    const auto calls = run_.Calls();
    EXPECT_EQ(1u, calls.size());
    if (calls.size() != 1) return {};
    Outcome done = FromRun(run_.Log(log), calls[0]);
    done.exit_code = exit_code;
    EXPECT_EQ(done.section, foretold.section) << check.output;
    EXPECT_EQ(done.filebox, foretold.filebox) << check.output;
    EXPECT_EQ(done.deleted, foretold.deleted) << check.output;
    EXPECT_EQ(done.bundle, foretold.bundle) << check.output;
    if (kPosix) {
      // The stand-in records the words after its own name.
      std::vector<std::string> words = {run_ / "stand-in"};
      words.insert(words.end(), done.words.begin(), done.words.end());
      EXPECT_EQ(words, foretold.words) << check.output << ReadFile(run_ / log);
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

    ExpectForetold(packet, "00000000.WE0", s.log);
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
    const Outcome done = ExpectForetold(packet, "00000000.WE0");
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

// Random configurations and file trees, seeded and so the same on every run:
// the dry run and then the run at the same fake time, compared on all the
// dry run reports, and the tree after the run on what it said would go.
TEST_F(CheckRun, DryRunAgreesWithTheRunOnRandomConfigurationsAndTrees) {
  // Hundreds of runs under Wine would take minutes.
  const int cases = kPosix ? 300 : 100;
  std::mt19937 random(20001018);
  const auto pick = [&random](const std::vector<std::string>& options) {
    return options[random() % options.size()];
  };
  const auto chance = [&random](int in) { return random() % in == 0; };
  const std::vector<std::string> templates = {"@DIR/boxes/@LTMAIL", "@DIR/boxes/@STMAIL", "@DIR/boxes/@NET.@node",
                                              "@DIR/boxes/fixed", "@DIR/boxes/sub/@LTMAIL"};
  const std::vector<std::string> times = {"2000-10-01 10:00:00", "2000-10-17 10:00:00", "2000-10-15 12:00:00",
                                          "2000-10-15 11:59:58", "2000-09-18 12:00:00", "1999-10-18 10:00:00",
                                          "2000-10-18 11:59:00"};
  int deletions = 0;
  int new_letters = 0;
  for (int n = 0; n < cases; ++n) {
    SCOPED_TRACE("case " + std::to_string(n));
    std::filesystem::remove_all(run_ / "boxes");
    std::filesystem::create_directory(run_ / "boxes");
    for (const char* name : {"quillox.log", "deleted.log", "words", "flag.flg"}) std::filesystem::remove(run_ / name);

    const LinkAddress address{static_cast<uint16_t>(std::stoi(pick({"1", "2", "2", "2048"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "463", "463", "5020", "40000"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "52", "52", "1042"}))),
                              static_cast<uint16_t>(std::stoi(pick({"0", "0", "7", "1024"})))};
    const std::string z = std::to_string(address.zone);
    const std::string zn = z + ":" + std::to_string(address.net);
    const std::string znn = zn + "/" + std::to_string(address.node);
    const auto keys = [&] {
      std::string text;
      if (chance(2)) text += "FileBox=" + pick(templates) + "\n";
      if (chance(2)) text += "MaxAge=" + pick({"0", "1", "3", "30", "-1"}) + "\n";
      if (chance(2)) text += "ARCsize=" + pick({"-1", "0", "1", "2", "-2"}) + "\n";
      if (chance(3)) text += "repackflag=" + pick({"@DIR/flag.flg", "no flag"}) + "\n";
      if (chance(3)) text += "arc=" + pick({"STAND", "TWO"}) + "\n";
      return text;
    };
    std::string general = "[general]\nLogFile=quillox.log\nDeleteLogFile=deleted.log\nDefaultARC=STAND\n";
    if (chance(2)) general += "DefaultFileBox=" + pick(templates) + "\n";
    if (chance(3)) general += "ARCextension=" + pick({"Z", "9", "0-3", "1", "A"}) + "\n";
    if (chance(3)) general += "ARCsize=" + pick({"0", "1", "-2"}) + "\n";
    if (chance(3)) general += "repackflag=@DIR/flag.flg\n";
    std::string sections = general + "[compress]\nSTAND=" + run_.StandIn() + "\nTWO=" + run_.StandIn("-two") + "\n";
    for (const std::string& name : {znn + "." + std::to_string(address.point), znn + ".*", zn + "/*.*", z + ":*/*.*",
                                    std::string("3:*/*.*")}) {
      if (chance(2)) sections += "[" + name + "]\n" + keys();
    }
    run_.Config(sections);

    // Bundles of today's name and others, in the boxes that the templates give.
    const unsigned code = address.point != 0 ? 65536 - address.point : address.node != 0 ? 131072 - address.node : 0;
    char base[16];
    std::snprintf(base, sizeof base, "124%05X", code);
    const std::string bundle_name = pick({"00000000.WE0", "00000000.we0", "00000000.MO5", "00000000.WE"});
    const std::string stem = bundle_name.substr(8, 3);
    std::vector<std::unique_ptr<ImmutableFile>> kept;
    for (const std::string& filebox_template : templates) {
      if (chance(4)) continue;
      const std::string box = ExpandFileBoxTemplate(run_.Paths(filebox_template), address);
      std::filesystem::create_directories(box);
      for (int files = random() % 6; files > 0; --files) {
        const std::string name = chance(3) ? pick({"1131FFCC.MO0", "notes.Fri", "README.TXT", "0011FFCC.SU0"})
                                           : base + stem + pick({"0", "1", "2", "3", "A"});
        const std::string path = box + "/" + name;
        if (std::filesystem::exists(std::filesystem::symlink_status(path))) continue;
        if (kPosix && chance(12)) {
          std::filesystem::create_symlink(pick({"nowhere", "1131FFCC.MO0", "README.TXT"}), path);
          continue;
        }
        WriteFile(path, std::string(std::stoi(pick({"0", "500", "972", "973", "1945", "1946"})), 'b'));
        run_.Touch(path, pick(times));
        if (chance(15)) kept.push_back(std::make_unique<ImmutableFile>(path));
      }
    }
    const std::string packet = run_.HeaderPacket("out.pkt", address.zone, address.net, address.node, address.point);
    const auto boxes_before = FileTree(run_ / "boxes");

    Outcome foretold;
    const Outcome done = ExpectForetold(packet, bundle_name, "quillox.log", &foretold, -1);
    // The bundle is published wherever the archiver could write it and the
    // bundle's name can take the new file ("TWO" grows the file "-two" instead).
    const std::string published = done.filebox + "/" + done.bundle;
    // Paths compared as paths: Windows takes "/" for "\\".
    const auto same_path = [](const std::string& a, const std::string& b) {
      return std::filesystem::path(a) == std::filesystem::path(b);
    };
    const bool writable = std::filesystem::is_directory(done.filebox) && foretold.settings["arc"] != "TWO" &&
                          std::none_of(kept.begin(), kept.end(), [&](const auto& file) {
                            return same_path(file->path(), published);
                          });
    if (writable && !done.bundle.empty()) {
      EXPECT_TRUE(std::filesystem::exists(published)) << published << "\n" << ReadFile(run_ / "quillox.log");
    }
    // The settings it reports, against what the run did with them.
    EXPECT_EQ(ExpandFileBoxTemplate(foretold.settings["FileBox"], address), done.filebox);
    // A run that keeps the packets (254) writes no flag.
    EXPECT_EQ(foretold.flag.empty() || done.exit_code != 0, !Exists(run_ / "flag.flg")) << foretold.flag;
    if (!foretold.flag.empty()) {
      EXPECT_EQ(run_ / "flag.flg", foretold.flag);
    }
    EXPECT_EQ(foretold.settings["arc"] == "TWO",
              std::find(done.words.begin(), done.words.end(), "-two") != done.words.end());
    // What the run removed from the tree.
    const auto boxes_after = FileTree(run_ / "boxes");
    std::vector<std::string> removed;
    for (const auto& [path, what] : boxes_before) {
      const std::string name = path.substr(path.find_last_of("/\\") + 1);
      // A bundle the purge deleted may come back as the new one of its name.
      const bool replaced = name == done.bundle && same_path(run_ / ("boxes/" + path), published) &&
                            std::count(done.deleted.begin(), done.deleted.end(), name) != 0;
      if (boxes_after.count(path) == 0 || replaced) removed.push_back(name);
    }
    std::vector<std::string> said = foretold.deleted;
    std::sort(said.begin(), said.end());
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(said, removed);
    deletions += !removed.empty();
    new_letters += done.bundle.size() > 0 && done.bundle.back() != '0' && done.bundle.back() != '5';
    if (HasFailure()) break;
  }
  // The cases reach what matters.
  EXPECT_GT(deletions, kPosix ? 20 : 3);
  EXPECT_GT(new_letters, kPosix ? 20 : 10);
}

TEST_F(CheckRun, DryRunShowsTheBusyFlagAndWhoHoldsIt) {
  std::filesystem::create_directory(run_ / "outb");
  const std::string flag = run_ / "outb/01cf0034.bsy";
  const struct {
    const char* what;
    std::string general;
    std::string flag;  // empty: none
    std::vector<std::string> lines;
    std::string bundle;
  } kCases[] = {
      {"no outbound", "", "",
       {"Busy flag: none, no Outbound is set",
        "  bundles are added to: a mailer sending this filebox can still lose what was added"},
       "1241FFCC.WE0"},
      {"a free flag", "Outbound=@DIR/outb\nOutboundZone=2\n", "",
       {"Busy flag: " + flag + ", free: the run takes it, holding its process id, and removes it at its end"},
       "1241FFCC.WE0"},
      {"a mailer's flag", "Outbound=@DIR/outb\nOutboundZone=2\n", "1\n",
       {"  exists: the link is busy, the run deletes no bundle",
        "  a run that the holder called adds to bundles as usual; any other run purges nothing and makes a new "
        "bundle"},
       "1241FFCC.WE1"},
      {"no outbound directory", "Outbound=@DIR/none\nOutboundZone=2\n", "",
       {"Busy flag: " + (run_ / "none/01cf0034.bsy") +
        " cannot be created: the outbound does not exist; the run purges nothing and makes a new bundle"},
       "1241FFCC.WE1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\nDefaultARC=STAND\n" + c.general +
                "[compress]\nSTAND=" + run_.StandIn() + "\n[2:463/*.*]\nARCsize=1\nMaxAge=3\n");
    Bundle("2.463.52.0", "1241FFCC.WE0", 5, "2000-10-18 10:00:00");
    std::filesystem::remove(flag);
    if (!c.flag.empty()) WriteFile(flag, c.flag);
    const auto before = FileTree(run_.path(), Programs());
    const ProcessResult check = run_.Check({"2:463/52", "00000000.WE0"}, options_);
    EXPECT_EQ(0, check.exit_code) << check.output;
    EXPECT_EQ(before, FileTree(run_.path(), Programs())) << "the dry run changed something";
    for (const std::string& line : c.lines) {
      EXPECT_NE(std::string::npos, check.output.find(line + "\n")) << line << "\n" << check.output;
    }
    EXPECT_NE(std::string::npos, check.output.find("Bundle: " + c.bundle + "\n")) << check.output;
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
       {"  does not exist, nor does the directory above it: the run creates every missing level"}},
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
// left a box and a bundle that user cannot write.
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
