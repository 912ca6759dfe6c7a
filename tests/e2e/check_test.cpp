// quillox-check as a sysop runs it: the configuration's diagnostics, and a
// dry run that must foretell what the next real run does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "packet/link_address.h"
#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"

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
    if (!(value = After(line, "Bundle: ")).empty()) outcome.bundle = value;
  }
  return outcome;
}

Outcome FromRun(const std::vector<std::string>& log, const std::vector<std::string>& words) {
  Outcome outcome;
  for (const std::string& line : log) {
    std::string value;
    if (!(value = After(line, "   параметры секции: ")).empty()) outcome.section = value;
    if (!(value = After(line, "Создаем файлбокс ")).empty()) outcome.filebox = value;
    if (!(value = After(line, "   удаляем бандл ")).empty()) {
      outcome.deleted.push_back(value.substr(0, value.find(" созданый ")));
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
  void Config(const std::string& sections) {
    run_.Config("[general]\nLogFile=quillox.log\nDeleteLogFile=deleted.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
                "DefaultARC=STAND\n[compress]\nSTAND=" + run_.StandIn() + "\n" + sections);
  }
  std::string Bundle(const std::string& box, const std::string& name, size_t size, const std::string& written) {
    const std::string path = run_ / ("boxes/" + box + "/" + name);
    std::filesystem::create_directories(run_ / ("boxes/" + box));
    WriteFile(path, std::string(size, 'b'));
    run_.Touch(path, written);
    return path;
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
  };
  for (const SetUp& s : kSetUps) {
    SCOPED_TRACE(s.what);
    std::filesystem::remove_all(run_ / "boxes");
    std::filesystem::create_directory(run_ / "boxes");
    for (const char* name : {"quillox.log", "deleted.log", "words"}) std::filesystem::remove(run_ / name);
    Config(s.sections);
    for (const auto& [box, name, size, written] : s.bundles) Bundle(box, name, size, written);
    const std::string packet = run_.HeaderPacket("out.pkt", s.packet.zone, s.packet.net, s.packet.node, s.packet.point);

    const auto before = FileTree(run_.path(), Programs());
    const ProcessResult check = run_.Check({packet, "00000000.WE0"}, options_);
    EXPECT_EQ(0, check.exit_code) << check.output;
    EXPECT_EQ(before, FileTree(run_.path(), Programs())) << "the dry run changed something";
    const Outcome foretold = FromReport(check.output);

    // Where no filebox can be made, no bundle is written: the tosser keeps its packets.
    const bool unwritable = std::string(s.what) == "a filebox whose parent is missing";
    EXPECT_EQ(unwritable ? 254 : 0, run_.Run({"00000000.WE0", packet}, options_).exit_code);
    const auto calls = run_.Calls();
    ASSERT_EQ(1u, calls.size());
    const Outcome done = FromRun(run_.Log(), calls[0]);
    EXPECT_EQ(done.section, foretold.section) << check.output;
    EXPECT_EQ(done.filebox, foretold.filebox) << check.output;
    EXPECT_EQ(done.deleted, foretold.deleted) << check.output;
    EXPECT_EQ(done.bundle, foretold.bundle) << check.output;
    if (kPosix) {
      // The stand-in records the words after its own name.
      std::vector<std::string> words = {run_ / "stand-in"};
      words.insert(words.end(), done.words.begin(), done.words.end());
      EXPECT_EQ(words, foretold.words) << check.output;
    } else {
      // The stand-in splits its command line as Windows programs do.
      ASSERT_EQ(1u, foretold.words.size()) << check.output;
      EXPECT_EQ(done.words.back(), packet);
    }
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

TEST_F(CheckRun, ExitCodeTellsCleanWarningsAndErrors) {
  const struct {
    std::string sections;
    int exit_code;
    std::string summary;
  } kCases[] = {
      {"[2:463/*.*]\nMaxAge=7\n", 0, "0 errors, 0 warnings, 0 notes"},
      {"[2:463/*.*]\nMaxAg=7\n", 1, "0 errors, 1 warning, 0 notes"},
      {"[2:463/*.*]\nFileBox=\nMaxAg=7\n", 2, "1 error, 1 warning, 0 notes"},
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
    }
    WriteFile(run_ / "Quillox.cfg", text);
    const ProcessResult result = run_.Check({});
    EXPECT_EQ(0, result.exit_code) << result.output;
  }
}

}  // namespace
}  // namespace quillox::testing
