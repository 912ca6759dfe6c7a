#include "check/queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>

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

TEST(QueueWarning, ComesBeforeThePurgeOrAfterAWeek) {
  const LocalTime now{2000, 10, 18, 12, 0, 0};
  const struct {
    int32_t max_age;
    int32_t horizon;
    LocalTime oldest;
    bool overdue;
  } kCases[] = {
      // MaxAge 14 deletes it once it is older than 14 days, on the 1st of November at noon.
      {14, 2, {2000, 10, 6, 12, 0, 0}, true},   // 12 days: 2 before the purge
      {14, 2, {2000, 10, 6, 12, 0, 1}, false},  // a second less
      {14, 2, {2000, 10, 3, 0, 0, 0}, true},    // due now: the next run deletes it
      {14, 1, {2000, 10, 6, 12, 0, 0}, false},
      {14, 1, {2000, 10, 5, 12, 0, 0}, true},   // 13 days
      {14, 7, {2000, 10, 11, 12, 0, 0}, true},  // a week's warning
      {2, 2, {2000, 10, 17, 12, 0, 0}, true},   // at least a day, and a day before the purge
      {2, 2, {2000, 10, 17, 12, 0, 1}, false},
      {3, 2, {2000, 10, 17, 12, 0, 0}, true},  // 2 days before
      {1, 2, {2000, 10, 17, 12, 0, 0}, true},  // a day: as the purge may come
      {1, 2, {2000, 10, 18, 11, 0, 0}, false},
      {14, 366, {2000, 10, 17, 12, 0, 0}, true},  // a horizon beyond MaxAge: a day still
      {0, 2, {2000, 10, 11, 12, 0, 0}, true},     // no MaxAge: a week
      {0, 2, {2000, 10, 11, 12, 0, 1}, false},
      {-3, 2, {2000, 10, 11, 11, 0, 0}, true},  // deletes nothing either
      {2147483647, 2, {1980, 1, 1, 0, 0, 0}, false},
      {7, 2, {2000, 10, 19, 0, 0, 0}, false},  // written later than now
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.max_age) + " " + std::to_string(c.horizon) + " " +
                 std::to_string(c.oldest.month) + "-" + std::to_string(c.oldest.day));
    EXPECT_EQ(c.overdue, IsOverdue(c.oldest, now, c.max_age, c.horizon));
  }
  // The calendar's days, not 24 hours each: on the 3rd of March 2000, 12
  // days back is the 20th of February, across the 29th; and across the year's end.
  EXPECT_TRUE(IsOverdue({2000, 2, 20, 12, 0, 0}, {2000, 3, 3, 12, 0, 0}, 14, 2));
  EXPECT_FALSE(IsOverdue({2000, 2, 20, 12, 0, 1}, {2000, 3, 3, 12, 0, 0}, 14, 2));
  EXPECT_TRUE(IsOverdue({1999, 12, 25, 8, 0, 0}, {2000, 1, 6, 8, 0, 0}, 14, 2));
  EXPECT_EQ(12, WarningDays(14, 2));
  EXPECT_EQ(1, WarningDays(2, 2));
  EXPECT_EQ(1, WarningDays(1, 2));
  EXPECT_EQ(7, WarningDays(0, 2));
  EXPECT_EQ(2147483645, WarningDays(2147483647, 2));
}

TEST(ShortDateReader, ReadsTheDateAsTheLocaleWritesIt) {
  const struct {
    const char* sample;  // the short date of the 22nd of November 2033
    const char* text;
    const char* want;
  } kCases[] = {
      {"11/22/33", "10/10/00 12:00:00", "2000-10-10"},  // C
      {"11/22/33", "09/25/00", "2000-09-25"},           // at midnight, no time
      {"11/22/33", "09/25/00 08:30:14 PM", "2000-09-25"},
      {"22.11.2033", "10.10.2000 12:00:00", "2000-10-10"},  // ru_RU
      {"22/11/33", "01/02/99 12:00:00", "1999-02-01"},      // en_GB, the century nearest
      {"2033-11-22", "2000-10-10 12:00:00", "2000-10-10"},  // ISO
      {"22. 11. 2033", "1. 3. 2000 12:00:00", "2000-03-01"},
      {"11/22/33", "02/29/00", "2000-02-29"},
      // Nothing to read.
      {"11/22/33", "02/30/00", "none"},
      {"11/22/33", "13/01/00", "none"},
      {"11/22/33", "10/10", "none"},
      {"11/22/33", "", "none"},
      {"11/22/33", "10/10/123456789012 12:00:00", "none"},
      {"22 Nov 2033", "10 Oct 2000", "none"},  // a month's name
      {"11/22/33/1", "10/10/00", "none"},
      {"11/11/33", "10/10/00", "none"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.text);
    const std::optional<LocalTime> date = ShortDateReader(c.sample).Read(c.text, 2000);
    std::string got = "none";
    if (date) {
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->year, date->month, date->day);
      got = text;
    }
    EXPECT_EQ(c.want, got);
  }
}

TEST(RecentDeletions, TakesTheLinesOfTheDaysAsked) {
  const std::vector<std::pair<std::string, LocalTime>> dates = {
      {"10/18/00", {2000, 10, 18, 12, 0, 0}},
      {"10/17/00", {2000, 10, 17, 12, 0, 0}},
      {"10/16/00", {2000, 10, 16, 12, 0, 0}},
  };
  const ShortDateReader reader("11/22/33");
  const std::string log =
      "10/15/00,2:463/52.0,11CFFFCC.MO0,3188,09/25/00 08:30:14\r\n"  // before the days asked
      "10/16/00,2:463/52.0,11CFFFCC.TU0,3188,10/01/00 08:30:14\r\n"
      "10/17/00,2:463/60.0,odd, name.we0,5,10/02/00\r\n"  // a comma in the name
      "not a line of the delete log\r\n"
      "10/17/00,2:463/61.0,11A1FFC3.TU0,1k,10/02/00\r\n"  // no size
      "10/18/00,1:105/42.0,1221FFD6.MO0,0,garbled\n"      // LF only; a date it cannot read
      "10/18/00,1:105/42.0\r\n"
      "\r\n"
      "10/18/00,2:5020/1.0,1231FFFF.TU0,-1,10/17/00 12:00:00";  // no line end
  const std::vector<Deletion> got = RecentDeletions(log, dates, reader);
  const struct {
    int line;
    const char* deleted;
    const char* address;
    const char* name;
    const char* size;
    const char* written;
    int64_t age_days;  // -1 for none
  } kWant[] = {
      {2, "10/16/00", "2:463/52.0", "11CFFFCC.TU0", "3188", "10/01/00 08:30:14", 15},
      {3, "10/17/00", "2:463/60.0", "odd, name.we0", "5", "10/02/00", 15},
      {6, "10/18/00", "1:105/42.0", "1221FFD6.MO0", "0", "garbled", -1},
      {9, "10/18/00", "2:5020/1.0", "1231FFFF.TU0", "-1", "10/17/00 12:00:00", 1},
  };
  ASSERT_EQ(std::size(kWant), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(kWant[i].line);
    EXPECT_EQ(kWant[i].line, got[i].line);
    EXPECT_EQ(kWant[i].deleted, got[i].deleted);
    EXPECT_EQ(kWant[i].address, got[i].address);
    EXPECT_EQ(kWant[i].name, got[i].name);
    EXPECT_EQ(kWant[i].size, got[i].size);
    EXPECT_EQ(kWant[i].written, got[i].written);
    EXPECT_EQ(kWant[i].age_days, got[i].age_days.value_or(-1));
  }
  EXPECT_TRUE(RecentDeletions("", dates, reader).empty());
  // A year of two digits is taken in the century nearest the deletion's.
  const std::vector<Deletion> new_year =
      RecentDeletions("01/02/00,2:463/52.0,1221FFCC.SA0,10,12/20/99 23:00:00\r\n",
                      {{"01/02/00", {2000, 1, 2, 7, 0, 0}}}, reader);
  ASSERT_EQ(1u, new_year.size());
  EXPECT_EQ(13, new_year[0].age_days.value_or(-1));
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
