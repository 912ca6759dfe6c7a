#include "filebox/template.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(ExpandFileBoxTemplate, ReplacesEveryMacro) {
  const LinkAddress node52{2, 463, 52, 0};
  const LinkAddress point7{2, 463, 52, 7};
  const LinkAddress wide{2, 32768, 52, 1024};
  const struct {
    const char* filebox_template;
    LinkAddress address;
    const char* want;
  } kCases[] = {
      {"/boxes/@STMAIL", node52, "/boxes/020EF01K.00"},
      {"/boxes/@LTMAIL", node52, "/boxes/2.463.52.0"},
      {"@ZONE-@NET-@NODE-@POINT", node52, "2-463-52-0"},
      {"@HZONE-@HNET-@HNODE-@HPOINT", node52, "2-1CF-34-0"},
      {"@XZONE-@XNET-@XNODE-@XPOINT", node52, "2-EF-1K-0"},
      {"/boxes/@STMAIL", point7, "/boxes/020EF01K.07"},
      {"/boxes/@STMAIL", wide, "/boxes/0200001K.00"},
      {"@HNET/@XNET/@XPOINT", {65535, 65535, 65535, 65535}, "FFFF/1VVV/1VVV"},
      {"/box/@NET/@NET", node52, "/box/463/@NET"},
      {"/box/@HNET", node52, "/box/1CF"},
      {"/boxes/@ltmail", node52, "/boxes/2.463.52.0"},
      {"/Boxes/@LtMail/Inbound", node52, "/Boxes/2.463.52.0/Inbound"},
      {"/@NET/@LTMAIL", node52, "/463/2.463.52.0"},  // a macro in the program's own directory
      {"/boxes/plain", node52, "/boxes/plain"},
      {"", node52, ""},
      {"@", node52, "@"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.filebox_template);
    EXPECT_EQ(c.want, ExpandFileBoxTemplate(c.filebox_template, c.address));
  }
}

TEST(TemplateCouldName, TakesTheNamesOfItsFileboxesOnly) {
  const struct {
    const char* level;
    const char* name;
    bool want;
  } kCases[] = {
      {"@LTMAIL", "2.463.52.0", true},
      {"@LTMAIL", "65535.65535.65535.65535", true},
      {"@ltmail", "2.463.52.0", true},
      {"@LTMAIL", "2.463.52", false},
      {"@LTMAIL", "CMakeFiles", false},
      {"@LTMAIL", "2.463.52.0.old", false},
      {"@LTMAIL", "123456.1.1.1", false},
      {"@STMAIL", "020EF01K.00", true},
      {"@STMAIL", "020EF01K.0", false},
      {"@STMAIL", "020EF01W.00", false},
      {"box@NET", "box463", true},
      {"box@NET", "Box463", false},
      {"box@NET", "box", false},
      {"@ZONE.@NET", "2.463", true},
      {"@HNET", "1CF", true},
      {"@HNET", "1CG", false},
      {"@XNET", "EF", true},
      {"@NET@NET", "463@NET", true},  // only the first is a macro
      {"@NET@NET", "463463", false},
      {"fixed", "fixed", true},
      {"fixed", "other", false},
      {"fixed", "fixe", false},
      {"fixed", "fixedx", false},
      // Many ways to split a name, none of which fits.
      {"@ZONE@NET@NODE@POINT@HZONE@HNET@HNODE@HPOINT@XZONE@XNET", "1111111111111111111111111111111W", false},
      {"@ZONE@NET@NODE@POINT@HZONE@HNET@HNODE@HPOINT@XZONE@XNET", "11111111111111111111111111111V", true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.level) + " " + c.name);
    EXPECT_EQ(c.want, TemplateCouldName(c.level, c.name));
  }
}

TEST(ToBaseDigits, WritesWithoutLeadingZeros) {
  EXPECT_EQ("0", ToBaseDigits(0, 16));
  EXPECT_EQ("1CF", ToBaseDigits(463, 16));
  EXPECT_EQ("EF", ToBaseDigits(463, 32));
  EXPECT_EQ("101", ToBaseDigits(5, 2));
  EXPECT_EQ("Z", ToBaseDigits(35, 36));
  EXPECT_EQ("", ToBaseDigits(5, 1));
  EXPECT_EQ("", ToBaseDigits(5, 37));
}

TEST(ToBase32Fixed, KeepsTheLowestDigits) {
  EXPECT_EQ("00", ToBase32Fixed(0, 2));
  EXPECT_EQ("0EF", ToBase32Fixed(463, 3));
  EXPECT_EQ("00", ToBase32Fixed(1024, 2));
  EXPECT_EQ("VVV", ToBase32Fixed(65535, 3));
  EXPECT_EQ("", ToBase32Fixed(5, 0));
}

}  // namespace
}  // namespace quillox
