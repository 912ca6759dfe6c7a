// What the system around a run can do to it: files that vanish, a filebox
// that cannot be listed, logs on a full or a read-only file system (POSIX only).
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/file_tree.h"
#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class FaultRun : public ::testing::Test {
 protected:
  FaultRun() {
    packet_ = run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    std::filesystem::create_directory(run_ / "boxes");
  }
  void Config(const std::string& general = "LogFile=quillox.log\n") {
    run_.Config("[general]\n" + general + "DefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" +
                run_.StandIn() + "\n[2:463/*.*]\nMaxAge=3\n");
  }
  // Everything in the run's directory but what the run may change (the
  // filebox, the logs and the stand-in's record) and the executable, whose
  // build the run's options choose.
  std::map<std::string, std::string> OutsideTheFilebox() {
    return FileTree(run_.path(), {"boxes/2.463.52.0", "quillox.log", "logs", "words", "quillox"});
  }
  RunDir run_;
  std::string packet_;
};

TEST_F(FaultRun, InputThatVanishesAfterTheCheckReadsAsEmpty) {
  // The preloaded library removes the file as the run opens it for reading,
  // so the check has seen it and the read finds nothing.
  const struct {
    std::string argument2;
    std::string vanishing;
  } kCases[] = {
      {packet_, packet_},
      {"@" + (run_ / "out.lst"), run_ / "out.lst"},
  };
  Config();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument2);
    std::filesystem::remove(run_ / "quillox.log");
    WriteFile(run_ / "out.lst", packet_ + "\r\n");
    if (!Exists(packet_)) run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
    RunOptions options;
    options.environment = {"LD_PRELOAD=" VANISH_ON_OPEN, "QUILLOX_VANISH=" + c.vanishing};
    const ProcessResult result = run_.Run({"00000000.WE0", c.argument2}, options);
    EXPECT_FALSE(Exists(c.vanishing));
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 0:0/0.0.\n", result.output);
    const std::vector<std::string> lines = run_.Log();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Пакет для адреса: 0:0/0.0"));
    ASSERT_FALSE(run_.Calls().empty());
    EXPECT_EQ(c.argument2, run_.Calls().back().back());  // the archiver still gets it as received
  }
  EXPECT_TRUE(std::filesystem::is_directory(run_ / "boxes/0.0.0.0"));
}

TEST_F(FaultRun, ShortReadsReadEveryFileToItsEnd) {
  // The link's section comes last, past many short reads of the configuration:
  // a read that took the first short one for the end would pack into the
  // default filebox.
  std::string padding;
  for (int i = 0; i < 200; ++i) padding += "; a sysop's notes, line " + std::to_string(i) + "\n";
  run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n" + padding +
              "[compress]\nPKZIP=" + run_.StandIn() + "\n[2:463/*.*]\nFileBox=@DIR/far/@STMAIL\n");
  WriteFile(run_ / "out.lst", packet_ + "\r\n");
  for (const char* most : {"1", "7", "4096"}) {
    SCOPED_TRACE(most);
    std::filesystem::remove_all(run_ / "far");
    std::filesystem::create_directory(run_ / "far");
    std::filesystem::remove(run_ / "quillox.log");
    RunOptions options;
    options.environment = {"LD_PRELOAD=" SHORT_READS, std::string("QUILLOX_SHORT_READ=") + most};
    const ProcessResult result = run_.Run({"00000000.WE0", "@" + (run_ / "out.lst")}, options);
    EXPECT_EQ(0, result.exit_code);
    const std::vector<std::string> lines = run_.Log();
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Пакет для адреса: 2:463/52.0"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "   параметры секции: 2:463/*.*"));
    EXPECT_FALSE(std::filesystem::is_empty(run_ / "far"));  // the link's own box
    EXPECT_FALSE(std::filesystem::exists(run_ / "boxes/2.463.52.0"));
  }
}

TEST_F(FaultRun, StopBetweenTheStepsEndsTheRunAtTheNextOne) {
  Config();
  RunOptions options;
  // SIGTERM as the run opens the packet to read its header.
  options.environment = {"LD_PRELOAD=" VANISH_ON_OPEN, "QUILLOX_STOP_AT=" + packet_};
  const ProcessResult result = run_.Run({"00000000.WE0", packet_}, options);
  EXPECT_EQ(128 + 15, result.exit_code);
  const std::vector<std::string> lines = run_.Log();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>({"Пакет для адреса: 2:463/52.0", "Получен сигнал 15, работа прервана.",
                                      "Aварийное завершение работы.", "Quillox  v1.3b/w32. Закрытие лога. ", ""}),
            std::vector<std::string>(lines.end() - 5, lines.end()));
  EXPECT_TRUE(run_.Calls().empty());
  EXPECT_FALSE(Exists(run_ / "boxes/2.463.52.0"));
}

TEST_F(FaultRun, AStopBetweenTheStepsLeavesNeitherTheFlagNorAPrivateDirectory) {
  std::filesystem::create_directory(run_ / "outb");
  Config("LogFile=quillox.log\nOutbound=@DIR/outb\nOutboundZone=2\n");
  const std::string box = run_ / "boxes/2.463.52.0";
  ASSERT_EQ(0, run_.Run({"00000000.WE0", packet_}).exit_code);
  const std::vector<std::string> names = BoxNames(box);
  ASSERT_EQ(1u, names.size());
  const std::string bundle = box + "/" + names[0];
  const std::string before = ReadFile(bundle);
  // SIGTERM as the run opens the bundle to add to it, before its archiver.
  RunOptions options;
  options.environment = {"LD_PRELOAD=" VANISH_ON_OPEN, "QUILLOX_STOP_AT=" + bundle};
  EXPECT_EQ(128 + 15, run_.Run({"00000000.WE0", packet_}, options).exit_code);
  EXPECT_EQ(names, BoxNames(box));
  EXPECT_EQ(before, ReadFile(bundle));
  EXPECT_TRUE(std::filesystem::is_empty(run_ / "outb"));
  EXPECT_EQ(1u, run_.Calls().size());
  const std::vector<std::string> lines = run_.Log();
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Снимаем флаг занятости линка."));
}

TEST_F(FaultRun, FileboxThatCannotBeListed) {
  const std::string box = run_ / "boxes/2.463.52.0";
  const struct {
    const char* what;
    std::string link_target;
  } kCases[] = {
      {"a link to itself", box},
      {"a link to nothing", run_ / "nowhere"},
  };
  Config();
  WriteFile(run_ / "1241FFCC.WE0", "aged bundle beside the filebox");
  run_.Touch(run_ / "1241FFCC.WE0", "2000-09-01 10:20:30");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(box);
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::create_symlink(c.link_target, box);
    const auto before = OutsideTheFilebox();
    RunOptions options;
    options.fake_time = "2000-10-02 12:00:00";
    // No bundle can be written there: the tosser keeps its packets.
    EXPECT_EQ(254, run_.Run({"00000000.WE0", packet_}, options).exit_code);
    const std::vector<std::string> lines = run_.Log();
    const auto purge = std::find(lines.begin(), lines.end(), "Файлбокс существует, проверка отложенных файлов:");
    ASSERT_GT(lines.end() - purge, 2);
    EXPECT_EQ("   старые файлы не обнаружены.", purge[1]);
    EXPECT_EQ(0u, purge[2].rfind("Генерируем имя бандла", 0)) << purge[2];
    EXPECT_EQ(c.link_target, std::filesystem::read_symlink(box).string());
    EXPECT_EQ(before, OutsideTheFilebox());
  }
}

// A tmpfs of a few kilobytes in the run's directory, gone with the test.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(std::string path) : path_(std::move(path)) {
    std::filesystem::create_directory(path_);
    mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=8k") == 0;
    if (!mounted_) error_ = strerror(errno);
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  bool Remount(const std::string& options, unsigned long flags = 0) {
    return mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string error_;
};

class LogFileSystemRun : public FaultRun {
 protected:
  void SetUp() override {
    if (!logs_.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << logs_.error();
    Config("LogFile=@DIR/logs/quillox.log\nDeleteLogFile=@DIR/logs/delete.log\n");
    std::filesystem::create_directories(run_ / "boxes/2.463.52.0");
  }
  // What `log` holds after the earlier lines, which must stand unchanged.
  static std::string Beyond(const std::string& earlier, const std::string& log) {
    EXPECT_TRUE(log.compare(0, earlier.size(), earlier) == 0) << "the earlier lines were changed";
    return log.size() > earlier.size() ? log.substr(earlier.size()) : "";
  }
  // Whole earlier lines that fill `size` bytes.
  static std::string EarlierLines(size_t size, size_t line_length) {
    std::string lines;
    while (lines.size() < size) lines += std::string(line_length - 2, 'e') + "\r\n";
    return lines;
  }
  ProcessResult RunWithAnAgedBundle() {
    WriteFile(run_ / "boxes/2.463.52.0/1241FFCC.FR0", std::string(42, 'b'));
    run_.Touch(run_ / "boxes/2.463.52.0/1241FFCC.FR0", "2000-09-01 10:20:30");
    RunOptions options;
    options.fake_time = "2000-10-02 12:00:00";
    return run_.Run({"00000000.TH0", packet_}, options);
  }

  SmallFileSystem logs_{run_ / "logs"};
};

TEST_F(LogFileSystemRun, FullFileSystemLosesWholeLinesOnly) {
  // Each log fills its one page of the two the file system has, but for a few bytes.
  const std::string run_log = EarlierLines(4000, 400);
  const std::string delete_log = EarlierLines(4090, 409);
  WriteFile(run_ / "logs/quillox.log", run_log);
  WriteFile(run_ / "logs/delete.log", delete_log);
  const auto before = OutsideTheFilebox();

  EXPECT_EQ(0, RunWithAnAgedBundle().exit_code);
  EXPECT_FALSE(Exists(run_ / "boxes/2.463.52.0/1241FFCC.FR0"));
  EXPECT_EQ(1u, run_.Calls().size());
  // The lines are written as the run goes: those that fitted, whole, from its first on.
  const std::string fitted = Beyond(run_log, ReadFile(run_ / "logs/quillox.log"));
  if (!fitted.empty()) {
    EXPECT_EQ("\r\n", fitted.substr(fitted.size() - 2));
    EXPECT_EQ("Quillox  v1.3b/w32. Открытие лога. ", LogTexts(fitted).front());
  }
  EXPECT_EQ("", Beyond(delete_log, ReadFile(run_ / "logs/delete.log")));
  EXPECT_EQ(before, OutsideTheFilebox());

  // With room again, the next run's lines begin on lines of their own.
  ASSERT_TRUE(logs_.Remount("size=64k"));
  EXPECT_EQ(0, RunWithAnAgedBundle().exit_code);
  const std::vector<std::string> texts =
      LogTexts(Beyond(run_log + fitted, ReadFile(run_ / "logs/quillox.log")));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ("Quillox  v1.3b/w32. Открытие лога. ", texts.front());
  EXPECT_EQ("", texts.back());
  EXPECT_EQ("10/02/00,2:463/52.0,1241FFCC.FR0,42,09/01/00 10:20:30\r\n",
            Beyond(delete_log, ReadFile(run_ / "logs/delete.log")));
}

// A filebox with room for a new bundle but not for a copy of the one there:
// the call goes into a new bundle instead of failing.
TEST(FullFileboxRun, ACopyRefusedForSpaceMakesANewBundle) {
  RunDir run;
  const std::string packet = run.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  std::filesystem::create_directory(run / "boxes");
  SmallFileSystem box(run / "boxes/2.463.52.0");
  if (!box.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << box.error();
  ASSERT_TRUE(box.Remount("size=256k"));
  WriteFile(run / "boxes/2.463.52.0/1241FFCC.WE0", std::string(200 << 10, 'b'));
  run.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" +
             run.StandIn() + "\n[2:463/*.*]\nARCsize=1000\n");
  RunOptions options;
  options.fake_time = "2000-10-18 12:00:00";
  EXPECT_EQ(0, run.Run({"00000000.WE0", packet}, options).exit_code);
  EXPECT_EQ(std::string(200 << 10, 'b'), ReadFile(run / "boxes/2.463.52.0/1241FFCC.WE0"));
  EXPECT_EQ("z", ReadFile(run / "boxes/2.463.52.0/1241FFCC.WE1"));
  EXPECT_EQ(std::vector<std::string>({"1241FFCC.WE0", "1241FFCC.WE1"}), BoxNames(run / "boxes/2.463.52.0"));
  const std::vector<std::string> lines = run.Log();
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "   нет места для копии бандла, создаем новый бандл."));
}

TEST_F(LogFileSystemRun, ReadOnlyFileSystemLosesTheLinesAndNothingElse) {
  WriteFile(run_ / "logs/quillox.log", "earlier line\r\n");
  ASSERT_TRUE(logs_.Remount("size=8k", MS_RDONLY));
  const auto before = OutsideTheFilebox();

  EXPECT_EQ(0, RunWithAnAgedBundle().exit_code);
  EXPECT_FALSE(Exists(run_ / "boxes/2.463.52.0/1241FFCC.FR0"));
  EXPECT_EQ(1u, run_.Calls().size());
  EXPECT_EQ("earlier line\r\n", ReadFile(run_ / "logs/quillox.log"));
  EXPECT_FALSE(Exists(run_ / "logs/delete.log"));
  EXPECT_EQ(before, OutsideTheFilebox());
}

}  // namespace
}  // namespace quillox::testing
