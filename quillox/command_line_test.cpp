#include "quillox/command_line.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(BannerLines, AreThreeFramedLinesOf79) {
  const std::vector<std::string> lines = BannerLines();
  ASSERT_EQ(3u, lines.size());
  for (const std::string& line : lines) EXPECT_EQ(79u, line.size());
  EXPECT_EQ("\xD6" + std::string(77, '\xC4') + "\xB7", lines[0]);
  EXPECT_EQ("\xBA" + std::string(29, ' ') + "Quillox  v1.3b/w32" + std::string(30, ' ') + "\xBA",
            lines[1]);
  EXPECT_EQ("\xD3" + std::string(77, '\xC4') + "\xBD", lines[2]);
}

TEST(UsageLines, PointAtTheWordsOfTheFirstLine) {
  const std::vector<std::string> lines = UsageLines();
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("", lines[0]);
  EXPECT_EQ("   quillox.exe bundlename [@]listname", lines[1]);
  // Columns 21, 28 and 32, counted from 1.
  EXPECT_EQ('\xB3', lines[2][20]);
  EXPECT_EQ('\xB3', lines[2][27]);
  EXPECT_EQ('\xC0', lines[2][31]);
  EXPECT_EQ('b', lines[1][20 - 5]);
  EXPECT_EQ('@', lines[1][27]);
  EXPECT_EQ('l', lines[1][29]);
  EXPECT_EQ("                    │      │   └─ имя файла-спиcка пакуемых пакетов",
            Utf8FromCp866(lines[2]));
  EXPECT_NE(std::string::npos, lines[2].find("\xE1\xAF\xA8" "c" "\xAA\xA0"));  // a Latin c
  EXPECT_EQ("                    │      │      или имя пакуемого пакета.", Utf8FromCp866(lines[3]));
  EXPECT_EQ("                    │      └───── символ для архиватора.", Utf8FromCp866(lines[4]));
  EXPECT_EQ("                    └──────────── имя создаваемого бандла.", Utf8FromCp866(lines[5]));
}

TEST(BundleExtension, TakesTheLastDotOfTheFileName) {
  const struct {
    const char* argument1;
    const char* want;
  } kCases[] = {
      {"00000000.WE0", ".WE0"},
      {"/out/other.dir/00000000.MO0", ".MO0"},
      {"other.dir/00000000", ""},
      {"MO0", ""},
      {"a.b.c", ".c"},
      {"name.", "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument1);
    EXPECT_EQ(c.want, BundleExtension(testing::NativePath(c.argument1)));
  }
}

}  // namespace
}  // namespace quillox
