#include "config/profile.h"

#include <gtest/gtest.h>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ParseInteger, FollowsTheConfigurationSyntax) {
  const struct {
    const char* text;
    std::optional<int32_t> want;
  } kCases[] = {
      {"1024", 1024},
      {"0x400", 1024},
      {"0X400", 1024},
      {"$400", 1024},
      {"$abcdef", 0xABCDEF},
      {"007", 7},
      {"+7", 7},
      {"-7", -7},
      {"  42", 42},
      {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},
      {"0xFFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$000000001", 1},
      {"0", 0},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"1k", std::nullopt},
      {"0x", std::nullopt},
      {"-0x10", std::nullopt},
      {" 0x10", std::nullopt},
      {"+$10", std::nullopt},
      {"$", std::nullopt},
      {"$ 1", std::nullopt},
      {"- 1", std::nullopt},
      {"+", std::nullopt},
      {"1 ", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x0x1", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.want, ParseInteger(c.text));
  }
}

TEST(ParseProfile, ReadsSectionsKeysAndValues) {
  const std::vector<ProfileSection> sections = ParseProfile(
      "key=before any section\r\n"
      "; a comment\r\n"
      "[general]\r\n"
      "  LogFile  =  quillox.log  \r\n"
      "Quoted=\"  kept  \"\n"
      "Single='x'\n"
      "Half=\"x\n"
      "Inner=a \"b\" c\n"
      "Empty=\n"
      "no equals sign\n"
      "  ;Comment=1\n"
      "[2:463/*.*] trailing\n"
      "[ spaced ]\n"
      "[broken\n"
      "Last=1");
  ASSERT_EQ(3u, sections.size());
  EXPECT_EQ("general", sections[0].name);
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"LogFile", "quillox.log"},
                {"Quoted", "  kept  "},
                {"Single", "x"},
                {"Half", "\"x"},
                {"Inner", "a \"b\" c"},
                {"Empty", ""},
            }),
            sections[0].entries);
  EXPECT_EQ("2:463/*.*", sections[1].name);
  EXPECT_EQ(" spaced ", sections[2].name);
  ASSERT_EQ(1u, sections[2].entries.size());
  EXPECT_EQ("Last", sections[2].entries[0].first);
}

TEST(ParseProfile, SurvivesBinaryInput) {
  const std::string junk("\0[\0]\0=\xFF\r\r\n[x\0y]\nk\0=v\0\n", 22);
  const std::vector<ProfileSection> sections = ParseProfile(junk);
  ASSERT_EQ(1u, sections.size());
  EXPECT_EQ(std::string("x\0y", 3), sections[0].name);
  ASSERT_EQ(1u, sections[0].entries.size());
  EXPECT_EQ(std::string("k\0", 2), sections[0].entries[0].first);
  EXPECT_EQ(std::string("v\0", 2), sections[0].entries[0].second);
}

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFile Write(const std::string& text) {
    WriteFile(dir_ / "Quillox.cfg", text);
    return ConfigFile(dir_ / "Quillox.cfg");
  }
  TempDir dir_;
};

TEST_F(ConfigFileTest, LooksUpWithoutRegardToCase) {
  ConfigFile config = Write("[General]\nlogfile=a.log\nLOGFILE=b.log\nEmpty=\n[general]\nOther=1\n");
  EXPECT_EQ("a.log", config.GetText("general", "LogFile", "no log"));
  EXPECT_EQ("", config.GetText("GENERAL", "empty", "default"));
  EXPECT_EQ("default", config.GetText("general", "Missing", "default"));
  EXPECT_EQ("default", config.GetText("nosuch", "LogFile", "default"));
  // Only the first section of a name is searched.
  EXPECT_EQ("default", config.GetText("general", "Other", "default"));
  EXPECT_EQ(std::vector<std::string>({"General", "general"}), config.ListSections());
  EXPECT_TRUE(config.HasSection("general"));
  EXPECT_FALSE(config.HasSection("GENERAL"));
}

TEST_F(ConfigFileTest, CutsLongValues) {
  ConfigFile config = Write("[s]\nk=" + std::string(2000, 'v') + "\n");
  EXPECT_EQ(std::string(1023, 'v'), config.GetText("s", "k", ""));
}

TEST_F(ConfigFileTest, ReadsNumbersOrTheirDefault) {
  ConfigFile config = Write("[s]\nHex=0x400\nBad=1k\nEmpty=\n");
  EXPECT_EQ(1024, config.GetNumber("s", "Hex", -1));
  EXPECT_EQ(-1, config.GetNumber("s", "Bad", -1));
  EXPECT_EQ(-1, config.GetNumber("s", "Empty", -1));
  EXPECT_EQ(5, config.GetNumber("s", "Missing", 5));
}

TEST_F(ConfigFileTest, MissingFileOrDirectoryHasNoSections) {
  for (const std::string& path : {dir_ / "missing.cfg", dir_.path()}) {
    ConfigFile config(path);
    EXPECT_EQ("default", config.GetText("general", "LogFile", "default"));
    EXPECT_TRUE(config.ListSections().empty());
  }
}

TEST_F(ConfigFileTest, ReadsTheFileOnceOnFirstUse) {
  ConfigFile config = Write("[s]\nk=first\n");
  EXPECT_EQ("first", config.GetText("s", "k", ""));
  WriteFile(dir_ / "Quillox.cfg", "[s]\nk=second\n");
  EXPECT_EQ("first", config.GetText("s", "k", ""));
}

}  // namespace
}  // namespace quillox
