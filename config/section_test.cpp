#include "config/section.h"

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::LogCapture;
using testing::TempDir;
using testing::WriteFile;

TEST(SelectLinkSection, WalksTheWildcardLevels) {
  const struct {
    const char* sections;
    LinkAddress address;
    const char* want;
  } kCases[] = {
      {"[2:463/52.7]\n[2:463/52.*]", {2, 463, 52, 7}, "2:463/52.7"},
      {"[2:463/52.*]\n[2:463/*.*]", {2, 463, 52, 7}, "2:463/52.*"},
      {"[2:463/*.*]\n[2:*/*.*]", {2, 463, 52, 7}, "2:463/*.*"},
      {"[2:*/*.*]", {2, 463, 52, 7}, "2:*/*.*"},
      {"[2:463/52.0]", {2, 463, 52, 0}, "2:463/52.0"},
      // Point 0 skips the points of its node.
      {"[2:463/52.*]\n[2:463/*.*]", {2, 463, 52, 0}, "2:463/*.*"},
      // Node 0 skips the nodes of its net.
      {"[2:463/*.*]", {2, 463, 0, 0}, "GENERAL"},
      {"[2:463/*.*]\n[2:*/*.*]", {2, 463, 0, 7}, "2:*/*.*"},
      // Net 0 skips the nets of its zone.
      {"[2:*/*.*]", {2, 0, 5, 0}, "GENERAL"},
      {"[2:463/*.*]", {0, 0, 0, 0}, "GENERAL"},
      {"[0:0/0.0]", {0, 0, 0, 0}, "0:0/0.0"},
      // Names are compared as text, case included.
      {"[2:463/52]", {2, 463, 52, 0}, "GENERAL"},
      {"[2:463/052.0]", {2, 463, 52, 0}, "GENERAL"},
      {"[ 2:463/52.0]", {2, 463, 52, 0}, "GENERAL"},
      {"[*:*/*.*]", {2, 463, 52, 0}, "GENERAL"},
      {"", {2, 463, 52, 0}, "GENERAL"},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sections);
    WriteFile(dir / "Quillox.cfg", std::string("[general]\n") + c.sections + "\n");
    ConfigFile config(dir / "Quillox.cfg");
    LogCapture capture;
    EXPECT_EQ(c.want, SelectLinkSection(config, c.address, capture.log));
    EXPECT_EQ(std::vector<std::string>({std::string("   параметры секции: ") + c.want}),
              capture.Texts());
  }
}

TEST(SelectLinkSection, ExistsComparesCase) {
  TempDir dir;
  WriteFile(dir / "Quillox.cfg", "[General]\n[Link]\n");
  ConfigFile config(dir / "Quillox.cfg");
  EXPECT_TRUE(SectionExists(config, "Link"));
  EXPECT_FALSE(SectionExists(config, "link"));
  EXPECT_FALSE(SectionExists(config, "general"));
}

TEST(SelectLinkSection, FindsSectionsBeyondAnyListSize) {
  std::string text = "[general]\n";
  for (int node = 1; node <= 3000; ++node) text += "[2:463/" + std::to_string(node) + ".0]\n";
  ASSERT_GT(text.size(), 8192u * 4);
  TempDir dir;
  WriteFile(dir / "Quillox.cfg", text);
  ConfigFile config(dir / "Quillox.cfg");
  LogCapture capture;
  EXPECT_EQ("2:463/3000.0", SelectLinkSection(config, {2, 463, 3000, 0}, capture.log));
}

}  // namespace
}  // namespace quillox
