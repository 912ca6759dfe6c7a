#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::MicrosecondsSince;

LocalTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
  return LocalTime{year, month, day, hour, minute, second};
}

TEST(PauseMilliseconds, LastsAtLeastTheTimeAsked) {
  for (const int milliseconds : {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 5}) {
    const auto start = std::chrono::steady_clock::now();
    PauseMilliseconds(milliseconds);
    EXPECT_GE(MicrosecondsSince(start), 1000 * milliseconds);
  }
}

TEST(FormatLongTime, FollowsTheLocaleSettings) {
  TimeOfDayFormat twenty_four;
  TimeOfDayFormat no_zero;
  no_zero.leading_zero = false;
  TimeOfDayFormat twelve_after;
  twelve_after.twelve_hour = true;
  twelve_after.am = "AM";
  twelve_after.pm = "PM";
  TimeOfDayFormat twelve_before = twelve_after;
  twelve_before.marker_before = true;
  twelve_before.leading_zero = false;
  twelve_before.separator = ".";
  const struct {
    LocalTime time;
    const TimeOfDayFormat& format;
    const char* want;
  } kCases[] = {
      {At(2000, 3, 5, 9, 7, 3), twenty_four, "09:07:03"},
      {At(2000, 3, 5, 9, 7, 3), no_zero, "9:07:03"},
      {At(2000, 3, 5, 0, 0, 0), twenty_four, "00:00:00"},
      {At(2000, 3, 5, 21, 7, 3), twelve_after, "09:07:03 PM"},
      {At(2000, 3, 5, 0, 5, 0), twelve_after, "12:05:00 AM"},
      {At(2000, 3, 5, 12, 0, 59), twelve_after, "12:00:59 PM"},
      {At(2000, 3, 5, 11, 59, 59), twelve_before, "AM 11.59.59"},
      {At(2000, 3, 5, 13, 1, 2), twelve_before, "PM 1.01.02"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, FormatLongTime(c.time, c.format));
  }
}

TEST(FormatLongTime, LeavesOutAnEmptyMarker) {
  TimeOfDayFormat format;
  format.twelve_hour = true;
  EXPECT_EQ("01:00:00", FormatLongTime(At(2000, 1, 1, 13), format));
}

TEST(DayOfYear, CountsLeapYears) {
  EXPECT_EQ(1, DayOfYear(At(2000, 1, 1)));
  EXPECT_EQ(292, DayOfYear(At(2000, 10, 18)));
  EXPECT_EQ(366, DayOfYear(At(2000, 12, 31)));
  EXPECT_EQ(61, DayOfYear(At(2000, 3, 1)));
  EXPECT_EQ(60, DayOfYear(At(2001, 3, 1)));
  EXPECT_EQ(60, DayOfYear(At(1900, 3, 1)));  // not a leap year
  EXPECT_EQ(365, DayOfYear(At(2100, 12, 31)));
}

TEST(DayOfWeek, CountsFromMonday) {
  EXPECT_EQ(2, DayOfWeek({2000, 10, 18}));  // a Wednesday
  EXPECT_EQ(0, DayOfWeek({2026, 12, 21}));
  EXPECT_EQ(6, DayOfWeek({1969, 12, 28}));
  EXPECT_EQ(1, DayOfWeek({2000, 2, 29}));
}

TEST(AddDays, WalksTheCalendar) {
  const struct {
    LocalTime from;
    int64_t days;
    LocalTime want;
  } kCases[] = {
      {At(2000, 10, 2, 12), -3, At(2000, 9, 29, 12)},
      {At(2001, 1, 2, 12), -3, At(2000, 12, 30, 12)},
      {At(2000, 3, 1, 12), -1, At(2000, 2, 29, 12)},
      {At(2001, 3, 1, 12), -1, At(2001, 2, 28, 12)},
      {At(2000, 2, 28), 1, At(2000, 2, 29)},
      {At(2000, 1, 1), -146097, At(1600, 1, 1)},
      {At(2026, 12, 22), 0, At(2026, 12, 22)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.days);
    EXPECT_EQ(c.want, AddDays(c.from, c.days));
  }
  EXPECT_LT(AddDays(At(2000, 1, 1), -2147483648LL).year, 1980);
}

}  // namespace
}  // namespace quillox
