#include "platform/file_names.h"

#include <gtest/gtest.h>

#include "filebox/template.h"
#include "platform/files.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(RefusedName, EachSystemsRule) {
  const std::string longest(255, 'a');
  const struct {
    std::string name;
    bool posix_refuses;
    bool windows_refuses;
  } kCases[] = {
      {"2.463.52.0", false, false}, {longest, false, false}, {longest + "a", true, true},
      {"CON", false, true},         {"con", false, true},    {"Nul.txt", false, true},
      {"AUX.tar.gz", false, true},  {"PRN ", false, true},   {"CON .box", false, true},
      {"COM1", false, true},        {"com9.x", false, true}, {"LPT5", false, true},
      {"COM0", false, false},       {"LPT10", false, false}, {"COM", false, false},
      {"CONSOLE", false, false},    {"XCON", false, false},  {".CON", false, false},
      {"NULL", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.posix_refuses, !PosixRefusedName(c.name).empty());
    EXPECT_EQ(c.windows_refuses, !WindowsRefusedName(c.name).empty());
  }
  EXPECT_EQ("the name of the device NUL on Windows", WindowsRefusedName("nul.ext"));
  EXPECT_EQ("a name of 256 bytes, longer than the 255 a file system allows",
            PosixRefusedName(longest + "a"));
}

// @XNET and its kin spell some nets as a device's name.
TEST(RefusedName, MacrosThatSpellADevice) {
  const struct {
    const char* filebox_template;
    LinkAddress address;
    const char* name;
  } kCases[] = {
      {"@XNET", {2, 12, 1, 0}, "C"},  // not yet a device
      {"@XNET", {2, 12 * 32 + 24, 1, 0}, "CO"},
      {"C@XNET", {2, 24 * 32 + 23, 1, 0}, "CON"},
      {"@XNODE", {2, 1, ((23 * 32) + 30) * 32 + 21, 0}, "NUL"},
      {"@HNET.@NODE", {2, 0xA, 1, 0}, "A.1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string name = ExpandFileBoxTemplate(c.filebox_template, c.address);
    EXPECT_EQ(c.name, name);
    const bool device = std::string(c.name) == "CON" || std::string(c.name) == "NUL";
    EXPECT_EQ(device, !WindowsRefusedName(name).empty());
  }
}

// The first level that the system refuses, a long one cut; the others are taken.
TEST(RefusedPathPart, NamesTheFirstLevelRefused) {
  const std::string long_name(256, 'b');
  EXPECT_EQ("", RefusedPathPart(testing::NativePath("/boxes/2.463.52.0")));
  EXPECT_EQ("", RefusedPathPart(""));
  EXPECT_EQ(
      std::string(40, 'b') + "... is a name of 256 bytes, longer than the 255 a file system allows",
      RefusedPathPart(testing::NativePath("/boxes/" + long_name + "/" + long_name + "c/x")));
  const std::string device = RefusedPathPart(testing::NativePath("/boxes/nul.x/box"));
  EXPECT_EQ(testing::kPosix ? "" : "nul.x is the name of the device NUL on Windows", device);
}

}  // namespace
}  // namespace quillox
