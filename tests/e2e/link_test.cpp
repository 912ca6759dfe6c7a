// From the packet to the link's filebox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class LinkRun : public ::testing::Test {
 protected:
  void Config(const std::string& sections) {
    run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\nPKZIP=" +
                run_.StandIn() + "\n" + sections);
  }
  // The log lines from the packet's address to the filebox.
  std::vector<std::string> LinkLines() {
    const std::vector<std::string> lines = run_.Log();
    const auto first = std::find(lines.begin(), lines.end(), "Читаем адрес получателя пакета.");
    if (lines.end() - first < 5) return std::vector<std::string>(5);
    return std::vector<std::string>(first, first + 5);
  }
  RunDir run_;
};

TEST_F(LinkRun, ReadsTheAddressAndChoosesTheSection) {
  run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  WriteFile(run_ / "out.lst", (run_ / "net.pkt") + "\n" + (run_ / "other.pkt") + "\n");
  Config("[2:463/52.*]\nFileBox=@DIR/wrong\n[2:463/*.*]\nFileBox=@DIR/boxes/@STMAIL\n");
  std::filesystem::create_directory(run_ / "boxes");
  const ProcessResult result = run_.Run({"00000000.WE0", "@out.lst"});
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
  EXPECT_EQ(std::vector<std::string>({"Читаем адрес получателя пакета.", "Пакет для адреса: 2:463/52.0",
                                      "   параметры секции: 2:463/*.*",
                                      "Читаем настройки для данного линка.",
                                      "Создаем файлбокс " + (run_ / "boxes/020EF01K.00")}),
            LinkLines());
  EXPECT_TRUE(std::filesystem::is_directory(run_ / "boxes/020EF01K.00"));
}

TEST_F(LinkRun, ByteOrderMarkOrUtf16ConfigurationGivesTheSameRun) {
  run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  std::filesystem::create_directory(run_ / "boxes");
  const std::string plain = run_.Paths(
      "[general]\r\nLogFile=quillox.log\r\nDefaultFileBox=@DIR/boxes/@LTMAIL\r\n"
      "DefaultARC=STAND\r\n[compress]\r\nSTAND=" + run_.StandIn() + "\r\n[2:463/*.*]\r\nARCsize=1\r\n");
  std::string utf16 = "\xFF\xFE";
  for (char c : plain) utf16 += std::string{c, '\0'};
  std::vector<std::string> first_log;
  for (const std::string& bytes : {plain, "\xEF\xBB\xBF" + plain, utf16}) {
    std::filesystem::remove(run_ / "quillox.log");
    std::filesystem::remove_all(run_ / "boxes/2.463.52.0");
    WriteFile(run_ / "Quillox.cfg", bytes);
    EXPECT_EQ(0, run_.Run({"00000000.WE0", "net.pkt"}).exit_code);
    const std::vector<std::string> log = run_.Log();
    ASSERT_GT(log.size(), 8u);
    EXPECT_EQ("   параметры секции: 2:463/*.*", log[5]);
    if (first_log.empty()) first_log = log;
    EXPECT_EQ(first_log, log);
  }
  const auto calls = run_.Calls();
  ASSERT_EQ(3u, calls.size());
  EXPECT_EQ(calls[0], calls[1]);
  EXPECT_EQ(calls[0], calls[2]);
}

TEST_F(LinkRun, PointGetsItsOwnSection) {
  run_.HeaderPacket("point.pkt", 2, 5020, 1042, 7);
  Config("[2:5020/1042.*]\nFileBox=@DIR/points-@POINT\n");
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "point.pkt"}).exit_code);
  EXPECT_EQ("   параметры секции: 2:5020/1042.*", LinkLines()[2]);
  EXPECT_TRUE(std::filesystem::is_directory(run_ / "points-7"));
}

TEST_F(LinkRun, UnreadablePacketGivesZeroAddress) {
  WriteFile(run_ / "out.lst", (run_ / "missing.pkt") + "\r\n");
  Config("");
  const ProcessResult result = run_.Run({"00000000.WE0", "@out.lst"});
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 0:0/0.0.\n", result.output);
  EXPECT_EQ("Пакет для адреса: 0:0/0.0", LinkLines()[1]);
  EXPECT_EQ("   параметры секции: GENERAL", LinkLines()[2]);
}

// The bundle is built in a directory of the run's own in the filebox: the
// filebox must be there first, whatever the archiver can make.
TEST_F(LinkRun, MissingParentIsMadeWithTheFilebox) {
  run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  Config("");
  EXPECT_EQ(0, run_.Run({"00000000.WE0", "net.pkt"}).exit_code);
  const std::vector<std::string> lines = run_.Log();
  EXPECT_EQ("Создаем файлбокс " + (run_ / "boxes/2.463.52.0"), lines[7]);
  EXPECT_EQ(0u, lines[8].rfind("Генерируем имя бандла для 2:463/52.0 -> ", 0)) << lines[8];
  const std::vector<std::string> names = BoxNames(run_ / "boxes/2.463.52.0");
  ASSERT_EQ(1u, names.size());
  EXPECT_EQ(".WE0", names[0].substr(8));
}

TEST_F(LinkRun, EmptyFileboxEndsTheRunUnpacked) {
  run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  const std::string archiver = "[compress]\nPKZIP=" + run_.StandIn() + "\n";
  for (const std::string& config : {"[general]\nLogFile=quillox.log\n" + archiver + "[2:463/*.*]\nFileBox=\n",
                                    "[general]\nLogFile=quillox.log\nDefaultFileBox=\n" + archiver}) {
    SCOPED_TRACE(config);
    std::filesystem::remove(run_ / "quillox.log");
    run_.Config(config);
    EXPECT_EQ(1, run_.Run({"00000000.WE0", "net.pkt"}).exit_code);
    const std::vector<std::string> lines = run_.Log();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("Создаем файлбокс ", lines[lines.size() - 4]);
    EXPECT_EQ("Ошибка выполнения программы.", lines[lines.size() - 3]);
    EXPECT_EQ("Quillox  v1.3b/w32. Закрытие лога. ", lines[lines.size() - 2]);
  }
  EXPECT_FALSE(Exists(run_ / "words"));
}

TEST_F(LinkRun, FifosNeverStallTheRun) {
  if (!kPosix) GTEST_SKIP() << "FIFOs are a POSIX file type";
  for (const char* name : {"packet.fifo", "list.fifo"}) ASSERT_TRUE(MakeFifo(run_ / name));
  Config("");
  for (const std::string& argument2 : {std::string("packet.fifo"), std::string("@list.fifo")}) {
    SCOPED_TRACE(argument2);
    const ProcessResult result = run_.Run({"00000000.WE0", argument2});
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 0:0/0.0.\n", result.output);
  }
  std::filesystem::remove(run_ / "Quillox.cfg");
  ASSERT_TRUE(MakeFifo(run_ / "Quillox.cfg"));
  run_.HeaderPacket("a.pkt", 2, 463, 52, 0);
  EXPECT_EQ(255, run_.Run({"00000000.WE0", "a.pkt"}).exit_code);  // defaults: pkzip.exe is not here
}

TEST_F(LinkRun, MissingConfigurationRunsOnDefaults) {
  run_.Packet("netmail-to-2.463.52.0.pkt", "net.pkt");
  // The default archiver "pkzip.exe" is not on this machine.
  const ProcessResult result = run_.Run({"00000000.WE0", "net.pkt"});
  EXPECT_EQ(255, result.exit_code);
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
  EXPECT_TRUE(std::filesystem::is_directory(run_ / "2.463.52.0"));
  // The programs, the packet and the filebox, nothing else.
  EXPECT_EQ(5u, std::distance(std::filesystem::directory_iterator(run_.path()),
                              std::filesystem::directory_iterator()));
}

}  // namespace
}  // namespace quillox::testing
