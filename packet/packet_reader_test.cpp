#include "packet/packet_reader.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::LogCapture;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string DataFile(const std::string& name) {
  return ReadFile(std::string(QUILLOX_TEST_DATA) + "/" + name);
}

// A type 2+ header with its destination fields set and every other byte busy.
std::string Header(LinkAddress to, size_t size) {
  std::string header(size, '\xEE');
  const auto put = [&header](size_t offset, uint16_t value) {
    if (offset < header.size()) header[offset] = static_cast<char>(value & 0xFF);
    if (offset + 1 < header.size()) header[offset + 1] = static_cast<char>(value >> 8);
  };
  put(2, to.node);
  put(22, to.net);
  put(48, to.zone);
  put(52, to.point);
  return header;
}

TEST(AddressFromHeader, ReadsTheDestinationFields) {
  const struct {
    std::string header;
    const char* want;
  } kCases[] = {
      {Header({2, 463, 52, 0}, 58), "2:463/52.0"},
      {Header({65535, 65535, 65535, 65535}, 60), "65535:65535/65535.65535"},
      {Header({2, 463, 52, 7}, 30), "0:463/52.0"},  // zone and point lie beyond the file
      {Header({2, 463, 52, 263}, 53), "2:463/52.7"},  // the point's high byte is missing
      {"", "0:0/0.0"},
      {DataFile("netmail-to-2.463.52.0.pkt"), "2:463/52.0"},
      {DataFile("echomail-to-2.463.52.0.pkt"), "2:463/52.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, AddressText(AddressFromHeader(c.header)));
  }
}

TEST(ReadPacketAddress, GivesZerosForWhatTheFileDoesNotSupply) {
  TempDir dir;
  WriteFile(dir / "58.pkt", Header({2, 463, 52, 1}, 58));
  WriteFile(dir / "30.pkt", Header({2, 463, 52, 1}, 30));
  WriteFile(dir / "long.pkt", Header({2, 463, 52, 1}, 60) + std::string(100000, 'x'));
  const struct {
    std::string path;
    const char* want;
  } kCases[] = {
      {dir / "58.pkt", "2:463/52.1"},  {dir / "30.pkt", "0:463/52.0"},
      {dir / "long.pkt", "2:463/52.1"}, {dir / "missing.pkt", "0:0/0.0"},
      {"", "0:0/0.0"},                 {dir.path(), "0:0/0.0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    LogCapture capture;
    EXPECT_EQ(c.want, AddressText(ReadPacketAddress(c.path, capture.log)));
    EXPECT_EQ(std::vector<std::string>({"Читаем адрес получателя пакета."}), capture.Texts());
  }
}

TEST(ResolvePacketName, TakesTheFirstLineOfAList) {
  const std::string long_name = "/out/" + std::string(300, 'p') + ".pkt";
  const struct {
    std::string list;
    std::string want;
  } kCases[] = {
      {"/out/a.pkt\r\n/out/b.pkt\r\n", "/out/a.pkt"},
      {"/out/a.pkt\n/out/b.pkt\n", "/out/a.pkt"},
      {"/out/a.pkt", "/out/a.pkt"},
      {"/out/a.pkt\x1a", "/out/a.pkt"},
      {"/out/a.pkt \r\n", "/out/a.pkt "},
      {"  /out/a b.pkt\n", "  /out/a b.pkt"},
      {"", ""},
      {"\r\n/out/b.pkt\r\n", ""},
      {long_name + "\r\n", long_name},
      {std::string(200000, 'q') + "\n", std::string(200000, 'q')},  // beyond one read
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want.substr(0, 40));
    WriteFile(dir / "list", c.list);
    LogCapture capture;
    EXPECT_EQ(c.want, ResolvePacketName("@" + (dir / "list"), capture.log));
    EXPECT_EQ(std::vector<std::string>({"Читаем имя пакета."}), capture.Texts());
  }
}

TEST(ResolvePacketName, MissingListGivesAnEmptyName) {
  TempDir dir;
  LogCapture capture;
  EXPECT_EQ("", ResolvePacketName("@" + (dir / "missing"), capture.log));
  EXPECT_EQ(std::vector<std::string>({"Читаем имя пакета."}), capture.Texts());
}

TEST(ResolvePacketName, PacketWithoutAtIsItself) {
  LogCapture capture;
  EXPECT_EQ("/out/a.pkt", ResolvePacketName("/out/a.pkt", capture.log));
  EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
}  // namespace quillox
