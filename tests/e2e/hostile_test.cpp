// Input that no tosser or sysop means to give, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/text.h"
#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

const std::string kMegabyte(1 << 20, 'm');

class HostileRun : public ::testing::Test {
 protected:
  HostileRun() {
    packet_ = run_.Packet("echomail-to-2.463.52.0.pkt", "echo.pkt");
    std::filesystem::create_directory(run_ / "boxes");
  }
  // "@STANDIN" in the text stands for the stand-in's command.
  void Config(std::string text) {
    const size_t at = text.find("@STANDIN");
    if (at != std::string::npos) text.replace(at, 8, run_.StandIn());
    run_.Config(text);
  }
  std::string Console(const std::string& address) {
    return Cp866Banner() + "Create(update) bandle for " + address + ".\n";
  }

  RunDir run_;
  std::string packet_;
};

TEST_F(HostileRun, Configurations) {
  using namespace std::string_literals;
  const std::string head = "[general]\nLogFile=quillox.log\n[compress]\nPKZIP=@STANDIN\n";
  const struct {
    const char* what;
    std::string config;
    int want_exit;
    std::string want_filebox;  // relative to the run's directory; empty for none
  } kCases[] = {
      {"NUL bytes in names and keys",
       head + "[2:463/*.*\0]\nFileBox=@DIR/boxes/wrong\n[2:*/*.*]\0\n"
              "File\0Box=@DIR/boxes/wrong\nFileBox=@DIR/boxes/zone\n"s,
       0, "boxes/zone"},
      // The private directory's path ends there too, at the filebox itself: none is made, and
      // no archiver starts.
      {"a NUL byte in a value ends it where the system reads it",
       head + "[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\0/more\n"s, 254, "boxes/2.463.52.0"},
      {"a 1 MB comment line",
       "; " + kMegabyte + "\n" + head + "[2:463/*.*]\nFileBox=@DIR/boxes/after\n", 0,
       "boxes/after"},
      {"a 1 MB junk line between keys",
       head + "[2:463/*.*]\n" + kMegabyte + "\nFileBox=@DIR/boxes/after\n", 0, "boxes/after"},
      {"a 1 MB section name",
       head + "[" + kMegabyte +
           "]\nFileBox=@DIR/boxes/wrong\n[2:463/*.*]\n"
           "FileBox=@DIR/boxes/after\n",
       0, "boxes/after"},
      // No bundle can be written where no filebox can be made: no archiver starts, and the
      // tosser keeps its packets.
      {"a 1 MB value is cut and names no directory that can be made",
       head + "[2:463/*.*]\nFileBox=@DIR/boxes/" + kMegabyte + "\n", 254, ""},
      {"a 1 MB last line without a line end", head + "[2:463/*.*]\nFileBox=@DIR/boxes/" + kMegabyte,
       254, ""},
      {"code page 866 in a value",
       head + "[2:463/*.*]\nFileBox=@DIR/boxes/\x8F\xE0\xA8\xA2\xA5\xE2\n", 0,
       "boxes/\x8F\xE0\xA8\xA2\xA5\xE2"},
      {"invalid UTF-8 in a value", head + "[2:463/*.*]\nFileBox=@DIR/boxes/\xFF\xFE\xC3\x28\n", 0,
       "boxes/\xFF\xFE\xC3\x28"},
      {"code page 866 and invalid UTF-8 in section names",
       head +
           "[\x8F\xE0\xA8]\nFileBox=@DIR/boxes/wrong\n[2:463/52.0\xC3]\nFileBox=@DIR/boxes/wrong\n"
           "[\xC3\x28\xFF]\n[2:463/*.*]\nFileBox=@DIR/boxes/right\n",
       0, "boxes/right"},
      {"an archiver named in code page 866",
       "[general]\nLogFile=quillox.log\nDefaultARC=\x8F\xE0\xA8\nDefaultFileBox=@DIR/boxes/"
       "@LTMAIL\n"
       "[compress]\n\x8F\xE0\xA8=@STANDIN\n",
       0, "boxes/2.463.52.0"},
      // An empty path would put the purge in the current directory or the root.
      {"a template of two quotes", head + "[2:463/*.*]\nFileBox=\"\"\nMaxAge=1\n", 1, ""},
      {"a template of blanks", head + "[2:463/*.*]\nFileBox=   \t \nMaxAge=1\n", 1, ""},
      {"a default template of two quotes",
       "[general]\nLogFile=quillox.log\nDefaultFileBox=''\n[compress]\nPKZIP=@STANDIN\n[2:463/"
       "*.*]\n"
       "MaxAge=1\n",
       1, ""},
  };
  // Aged bundles where an empty filebox path could lead the purge.
  WriteFile(run_ / "1241FFCC.WE0", "in the current directory");
  run_.Touch(run_ / "1241FFCC.WE0", "2000-01-01 00:00:00");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(run_ / "boxes");
    std::filesystem::create_directory(run_ / "boxes");
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::remove(run_ / "words");
    Config(c.config);
    // All but what the run may change, and the executable, whose build the options choose.
    const std::vector<std::string> changing = {"boxes", "quillox.log", "words", "quillox"};
    const auto before = FileTree(run_.path(), changing);
    RunOptions options;
    options.fake_time = "2000-10-18 12:00:00";
    const ProcessResult result = run_.Run({"00000000.WE0", packet_}, options);
    EXPECT_EQ(c.want_exit, result.exit_code);
    EXPECT_EQ(Console("2:463/52.0"), result.output);
    EXPECT_EQ(before, FileTree(run_.path(), changing));
    std::vector<std::string> made;
    for (const auto& entry : std::filesystem::directory_iterator(run_ / "boxes")) {
      made.push_back("boxes/" + entry.path().filename().string());
    }
    EXPECT_EQ(c.want_filebox.empty() ? std::vector<std::string>() : std::vector<std::string>{c.want_filebox},
              made);
    EXPECT_EQ(c.want_exit == 0 ? 1u : 0u, run_.Calls().size());
    const std::vector<std::string> lines = run_.Log();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("Quillox  v1.3b/w32. Закрытие лога. ", lines[lines.size() - 2]);
  }
}

TEST_F(HostileRun, PacketsShorterThanAHeader) {
  const std::string bytes = ReadFile(packet_);
  // Node at offset 2, net at 22, zone at 48, point at 52; a field cut in half keeps its low byte.
  const struct {
    size_t from;
    size_t to;
    const char* want;
  } kSizes[] = {
      {0, 2, "0:0/0.0"}, {3, 22, "0:0/52.0"}, {23, 23, "0:207/52.0"},
      {24, 48, "0:463/52.0"}, {49, 59, "2:463/52.0"},
  };
  Config("[general]\n[compress]\nPKZIP=@STANDIN\n[2:463/*.*]\nFileBox=@DIR/boxes/@LTMAIL\n");
  for (const auto& sizes : kSizes) {
    for (size_t size = sizes.from; size <= sizes.to; ++size) {
      SCOPED_TRACE(size);
      WriteFile(run_ / "short.pkt", bytes.substr(0, size));
      const ProcessResult result = run_.Run({"00000000.WE0", run_ / "short.pkt"});
      EXPECT_EQ(0, result.exit_code);
      EXPECT_EQ(Console(sizes.want), result.output);
    }
  }
  EXPECT_EQ(60u, run_.Calls().size());
}

TEST_F(HostileRun, ListWhoseFirstLineIsTenMegabytes) {
  const std::string line(10 << 20, 'l');
  const std::string lists[] = {line, line + "\r\n" + packet_ + "\r\n"};
  Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=@STANDIN\n");
  for (const std::string& list : lists) {
    SCOPED_TRACE(list.size());
    WriteFile(run_ / "out.lst", list);
    const ProcessResult result = run_.Run({"00000000.WE0", "@" + (run_ / "out.lst")});
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(Console("0:0/0.0"), result.output);
    EXPECT_EQ("@" + (run_ / "out.lst"), run_.Calls().back().back());
  }
  EXPECT_EQ(2u, run_.Calls().size());
}

TEST_F(HostileRun, FifosAndSocketsAreNoBundles) {
  const std::string box = run_ / "boxes/2.463.52.0";
  const struct {
    const char* what;
    bool (*make)(const std::string& path);
  } kCases[] = {{"a FIFO", MakeFifo}, {"a socket", MakeSocket}};
  Config("[general]\nLogFile=quillox.log\nDeleteLogFile=delete.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
         "[compress]\nPKZIP=@STANDIN\n[2:463/*.*]\nMaxAge=3\nARCsize=1\n");
  RunOptions options;
  options.fake_time = "2000-10-18 12:00:00";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(box);
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::create_directory(box);
    // At the name the run would choose, and at an aged bundle's.
    ASSERT_TRUE(c.make(box + "/1241FFCC.WE0"));
    ASSERT_TRUE(c.make(box + "/1121FFCC.MO0"));
    run_.Touch(box + "/1121FFCC.MO0", "2000-09-01 10:20:30");
    EXPECT_EQ(0, run_.Run({"00000000.WE0", packet_}, options).exit_code);
    EXPECT_EQ(ShortPath(box) + "/.quillox-PID.XXXXXXXXXXXX/1241FFCC.WE1",
              run_.Calls().back().end()[-2]);
    EXPECT_TRUE(Exists(box + "/1121FFCC.MO0"));
    const std::vector<std::string> log = run_.Log();
    EXPECT_NE(log.end(), std::find(log.begin(), log.end(), "   старые файлы не обнаружены."));
  }
  EXPECT_FALSE(Exists(run_ / "delete.log"));
}

TEST_F(HostileRun, FileNamesWithBlanksNewlinesAndHighBytes) {
  const std::string box = run_ / "boxes/2.463.52.0";
  std::filesystem::create_directory(box);
  const std::vector<std::string> bundles = {
      "old bundle.WE0", "two\nlines.TH1", "\r\n.FR2", "comma,name.MO0",
      "\x8F\xE0\xA8\xA2\xA5\xE2.SA3",  // code page 866
      "\xC3\x28\xFF.su4",              // invalid UTF-8
  };
  const std::vector<std::string> others = {"keep me.TXT", "new\nline.W", "\x8F\xE0\xA8.\xA2\xA5", " .SX0"};
  for (const std::vector<std::string>* names : {&bundles, &others}) {
    for (const std::string& name : *names) {
      WriteFile(box + "/" + name, std::string(42, 'b'));
      run_.Touch(box + "/" + name, "2000-09-01 10:20:30");
    }
  }
  Config("[general]\nLogFile=quillox.log\nDeleteLogFile=delete.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n"
         "[compress]\nPKZIP=@STANDIN\n[2:463/*.*]\nMaxAge=3\n");
  RunOptions options;
  options.fake_time = "2000-10-02 12:00:00";
  EXPECT_EQ(0, run_.Run({"00000000.TH0", packet_}, options).exit_code);

  const std::vector<std::string> left = BoxNames(box);
  std::vector<std::string> want_left = others;
  want_left.push_back("1141FFCC.TH0");  // the run's own bundle
  std::sort(want_left.begin(), want_left.end());
  EXPECT_EQ(want_left, left);
  // The names go into both logs as listed, byte for byte but for control bytes, which
  // would make lines of their own: one record per deletion.
  const std::string run_log = ReadFile(run_ / "quillox.log");
  const std::string delete_log = ReadFile(run_ / "delete.log");
  size_t records = 0;
  for (std::string name : bundles) {
    SCOPED_TRACE(name);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    const std::string record = "10/02/00,2:463/52.0," + name + ",42,09/01/00 10:20:30\r\n";
    EXPECT_NE(std::string::npos, delete_log.find(record));
    records += record.size();
    EXPECT_NE(std::string::npos, run_log.find(Cp866("   удаляем бандл ") + name +
                                              Cp866(" созданый ") + "09/01/00 10:20:30\r\n"));
  }
  EXPECT_EQ(records, delete_log.size());
}

}  // namespace
}  // namespace quillox::testing
