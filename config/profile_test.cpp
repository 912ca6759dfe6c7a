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

TEST(ReadProfileLine, TakesEachLineAsTheReaderDoes) {
  using Line = ProfileLine;
  const struct {
    const char* line;
    ProfileLine::Kind kind;
    const char* name;
    const char* value;
  } kCases[] = {
      {"", Line::kBlank, "", ""},
      {" \t ", Line::kBlank, "", ""},
      {"; a comment", Line::kComment, "", ""},
      {"  ;Comment=1", Line::kComment, "", ""},
      {"[general]", Line::kSection, "general", ""},
      {"[2:463/*.*] trailing", Line::kSection, "2:463/*.*", ""},
      {"[ spaced ]", Line::kSection, " spaced ", ""},
      {"[broken", Line::kUnclosedSection, "", ""},
      {"no equals sign", Line::kNoEquals, "", ""},
      {"  LogFile  =  quillox.log  ", Line::kEntry, "LogFile", "quillox.log"},
      {"Quoted=\"  kept  \"", Line::kEntry, "Quoted", "  kept  "},
      {"Single='x'", Line::kEntry, "Single", "x"},
      {"Half=\"x", Line::kEntry, "Half", "\"x"},
      {"Inner=a \"b\" c", Line::kEntry, "Inner", "a \"b\" c"},
      {"Pair=\"/opt/my tools/zip\" -q \"-9\"", Line::kEntry, "Pair", "/opt/my tools/zip\" -q \"-9"},
      {"Empty=", Line::kEntry, "Empty", ""},
      {"a=b=c", Line::kEntry, "a", "b=c"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    const ProfileLine line = ReadProfileLine(c.line);
    EXPECT_EQ(c.kind, line.kind);
    EXPECT_EQ(c.name, line.name);
    EXPECT_EQ(c.value, line.value);
  }
  EXPECT_EQ("\"x\"", ReadProfileLine("k= \"x\" ").written_value);
}

TEST(ProfileCursor, GivesEveryLineWithItsNumber) {
  ProfileCursor cursor("[a]\r\nk=v\r\n\nlast");
  std::vector<std::pair<int, ProfileLine::Kind>> lines;
  for (ProfileLine line; cursor.Next(&line);) lines.emplace_back(cursor.line_number(), line.kind);
  EXPECT_EQ((std::vector<std::pair<int, ProfileLine::Kind>>{{1, ProfileLine::kSection},
                                                             {2, ProfileLine::kEntry},
                                                             {3, ProfileLine::kBlank},
                                                             {4, ProfileLine::kNoEquals}}),
            lines);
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
  const struct {
    std::string path;
    ReadResult state;
  } kCases[] = {{dir_ / "missing.cfg", ReadResult::kMissing},
                {dir_ / "missing/Quillox.cfg", ReadResult::kMissing},
                {dir_.path(), ReadResult::kUnreadable}};
  for (const auto& c : kCases) {
    ConfigFile config(c.path);
    EXPECT_EQ("default", config.GetText("general", "LogFile", "default"));
    EXPECT_TRUE(config.ListSections().empty());
    EXPECT_EQ(c.state, config.state());
  }
}

TEST_F(ConfigFileTest, ReadsSectionsKeysAndValuesInPlace) {
  ConfigFile config = Write(
      "key=before any section\r\n"
      "[general]\r\n"
      "  LogFile  =  quillox.log  \r\n"
      "[broken\n"
      "Quoted=\"  kept  \"\n"
      "[2:463/*.*] trailing\n"
      "MaxAge=7");
  EXPECT_EQ(std::vector<std::string>({"general", "2:463/*.*"}), config.ListSections());
  EXPECT_EQ("quillox.log", config.GetText("general", "LogFile", ""));
  // A "[" without "]" begins no section: what follows stays in the one above.
  EXPECT_EQ("  kept  ", config.GetText("general", "Quoted", ""));
  EXPECT_EQ("", config.GetText("general", "MaxAge", ""));
  EXPECT_EQ(7, config.GetNumber("2:463/*.*", "maxage", 0));
  EXPECT_EQ(std::nullopt, config.Find("general", "key"));
}

TEST_F(ConfigFileTest, SurvivesBinaryInput) {
  ConfigFile config = Write(std::string("\0[\0]\0=\xFF\r\r\n[x\0y]\nk\0=v\0\n", 22));
  EXPECT_EQ(std::vector<std::string>({std::string("x\0y", 3)}), config.ListSections());
  EXPECT_EQ(std::string("v\0", 2), config.GetText(std::string("x\0y", 3), std::string("k\0", 2), ""));
}

TEST_F(ConfigFileTest, ByteOrderMarksAndUtf16ReadAsThePlainText) {
  const std::string plain = "[general]\r\nLogFile=q.log\r\n[2:463/*.*]\r\nMaxAge=7\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : plain) utf16 += std::string{c, '\0'};
  const struct {
    const char* name;
    std::string bytes;
    ProfileEncoding encoding;
  } kCases[] = {
      {"plain", plain, ProfileEncoding::kBytes},
      {"UTF-8 mark", "\xEF\xBB\xBF" + plain, ProfileEncoding::kUtf8WithMark},
      {"UTF-16LE", utf16, ProfileEncoding::kUtf16},
      {"UTF-16LE, odd byte", utf16 + "x", ProfileEncoding::kUtf16},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ConfigFile config = Write(c.bytes);
    EXPECT_EQ(c.encoding, config.encoding());
    EXPECT_EQ(plain, config.Text());
    EXPECT_EQ(std::vector<std::string>({"general", "2:463/*.*"}), config.ListSections());
    EXPECT_EQ("q.log", config.GetText("general", "LogFile", ""));
    EXPECT_EQ(7, config.GetNumber("2:463/*.*", "MaxAge", 0));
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
