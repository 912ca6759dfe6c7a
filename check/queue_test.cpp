#include "check/queue.h"

#include <gtest/gtest.h>

#include "filebox/template.h"
#include "platform/files.h"

namespace quillox {
namespace {

std::string Text(const std::optional<LinkAddress>& address) {
  return address ? AddressText(*address) : "none";
}

TEST(FileBoxPattern, ReadsABoxNameBackToItsAddress) {
  const struct {
    const char* filebox_template;
    const char* path;
    const char* want;
  } kCases[] = {
      {"/boxes/@LTMAIL", "/boxes/2.463.52.0", "2:463/52.0"},
      {"/boxes/@LTMAIL", "/boxes/2.463.52.7", "2:463/52.7"},
      {"/boxes/@LTMAIL", "/boxes/65535.65535.65535.65535", "65535:65535/65535.65535"},
      {"/boxes/@ltmail", "/boxes/1.105.42.0", "1:105/42.0"},
      {"/boxes/@STMAIL", "/boxes/020EF01K.00", "2:463/52.0"},
      {"/boxes/@STMAIL", "/boxes/020EF01K.07", "2:463/52.7"},
      {"/boxes/@STMAIL", "/boxes/VVVVVVVV.VV", "1023:32767/32767.1023"},
      {"/boxes/@ZONE/@NET/@NODE.@POINT", "/boxes/2/463/52.0", "2:463/52.0"},
      {"/boxes/@HNET.@HNODE.@POINT", "/boxes/1CF.34.0", "0:463/52.0"},
      {"/boxes/@XNET.@XNODE", "/boxes/EF.1K", "0:463/52.0"},
      {"/boxes/@NET-@HNET", "/boxes/463-1CF", "0:463/0.0"},
      {"/boxes/@LTMAIL.out", "/boxes/2.463.52.0.out", "2:463/52.0"},
      {"boxes/@LTMAIL", "boxes/2.463.52.0", "2:463/52.0"},
      // Not what the template gives.
      {"/boxes/@LTMAIL", "/boxes/2.463.52", "none"},
      {"/boxes/@LTMAIL", "/boxes/02.463.52.0", "none"},
      {"/boxes/@LTMAIL", "/boxes/2.463.52.0.bak", "none"},
      {"/boxes/@LTMAIL", "/boxes/2.463.65536.0", "none"},
      {"/boxes/@LTMAIL", "/other/2.463.52.0", "none"},
      {"/boxes/@LTMAIL", "/boxes/.2.463.52.0", "none"},
      {"/boxes/@STMAIL", "/boxes/020ef01k.00", "none"},
      {"/boxes/@STMAIL", "/boxes/020EF01K00", "none"},
      {"/boxes/@STMAIL", "/boxes/020EF01W.00", "none"},
      {"/boxes/@NET-@HNET", "/boxes/463-1CE", "none"},
      {"/boxes/@NET/@NET", "/boxes/463/463", "none"},  // the second @NET stays as written
      {"/boxes/@NET/@NET", "/boxes/463/@NET", "0:463/0.0"},
      // Many ways to cut a name of digits: still only a few to try.
      {"/b/@ZONE@NET@NODE@POINT@HZONE@HNET@HNODE@HPOINT@XZONE@XNET@XNODE@XPOINT@LTMAIL",
       "/b/0000000000000000000000000000000000000000", "none"},
      {"/b/@ZONE@NET@NODE@POINT@HZONE@HNET@HNODE@HPOINT@XZONE@XNET@XNODE@XPOINT",
       "/b/1111111111111111111111111111111111111111", "none"},
      {"/b/@ZONE@NET@NODE@POINT@HZONE@HNET@HNODE@HPOINT", "/b/12341234", "1:2/3.4"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.filebox_template) + " " + c.path);
    EXPECT_EQ(c.want, Text(FileBoxPattern(c.filebox_template).AddressOf(c.path)));
  }
}

TEST(FileBoxPattern, TakesATemplateEndingInTheSeparatorAsTheDirectory) {
  const std::string box = std::string("boxes") + kDirSeparator + "2.463.52.0";
  const std::string filebox_template = std::string("boxes") + kDirSeparator + "@LTMAIL" + kDirSeparator;
  EXPECT_EQ("2:463/52.0", Text(FileBoxPattern(filebox_template).AddressOf(box)));
  EXPECT_EQ("none", Text(FileBoxPattern(filebox_template).AddressOf(box + kDirSeparator)));
}

TEST(FileBoxPattern, ReadsBackEveryBoxItsTemplateGives) {
  const LinkAddress kAddresses[] = {
      {2, 463, 52, 0}, {0, 0, 0, 0}, {65535, 1, 31, 32}, {1, 32768, 1024, 9}};
  for (const char* filebox_template :
       {"/b/@LTMAIL", "/b/@STMAIL", "/b/@HZONE.@HNET.@HNODE.@HPOINT",
        "/b/@XZONE-@XNET-@XNODE-@XPOINT", "/b/@ZONE/@NET/@NODE/@POINT"}) {
    const FileBoxPattern pattern(filebox_template);
    for (const LinkAddress& address : kAddresses) {
      const std::string path = ExpandFileBoxTemplate(filebox_template, address);
      SCOPED_TRACE(path);
      const std::optional<LinkAddress> read = pattern.AddressOf(path);
      ASSERT_TRUE(read);
      EXPECT_EQ(path, ExpandFileBoxTemplate(filebox_template, *read));
    }
  }
}

TEST(FileBoxPattern, TellsATemplateWithoutMacros) {
  EXPECT_FALSE(FileBoxPattern("/boxes/hub").HasMacros());
  EXPECT_TRUE(FileBoxPattern("/boxes/@ltmail").HasMacros());
  EXPECT_FALSE(FileBoxPattern("/boxes/@MAIL").HasMacros());
}

TEST(QueueWarning, ComesADayAfterMaxAgeOrAfterAWeek) {
  const LocalTime now{2000, 10, 18, 12, 0, 0};
  const struct {
    int32_t max_age;
    LocalTime oldest;
    bool overdue;
  } kCases[] = {
      {7, {2000, 10, 10, 11, 59, 59}, true},  // 8 days and a second
      {7, {2000, 10, 10, 12, 0, 0}, false},   // 8 days exactly
      {7, {2000, 10, 11, 0, 0, 0}, false},
      {1, {2000, 10, 16, 11, 0, 0}, true},
      {1, {2000, 10, 16, 13, 0, 0}, false},
      {0, {2000, 10, 11, 11, 0, 0}, true},  // no MaxAge: a week
      {0, {2000, 10, 11, 13, 0, 0}, false},
      {-3, {2000, 10, 11, 11, 0, 0}, true},  // deletes nothing either
      {2147483647, {1980, 1, 1, 0, 0, 0}, false},
      {7, {2000, 10, 19, 0, 0, 0}, false},  // written later than now
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.max_age) + " " + std::to_string(c.oldest.day));
    EXPECT_EQ(c.overdue, IsOverdue(c.oldest, now, c.max_age));
  }
  EXPECT_EQ(8, WarningDays(7));
  EXPECT_EQ(7, WarningDays(0));
  EXPECT_EQ(2147483648, WarningDays(2147483647));
}

TEST(WaitText, SaysTheLargestWholeUnit) {
  const struct {
    int64_t seconds;
    const char* want;
  } kCases[] = {
      {0, "under a minute"},
      {59, "under a minute"},
      {60, "1 minute"},
      {3599, "59 minutes"},
      {3600, "1 hour"},
      {86399, "23 hours"},
      {86400, "1 day"},
      {9 * 86400 + 5, "9 days"},
      {-1, "no time yet (written later than now)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(c.want, WaitText(c.seconds));
  }
}

}  // namespace
}  // namespace quillox
