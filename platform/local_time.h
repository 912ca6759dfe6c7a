#pragma once

#include <cstdint>
#include <string>

namespace quillox {

// A local date and time of day, as the wall clock shows it.
struct LocalTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
};

bool operator==(const LocalTime& a, const LocalTime& b);

// How the locale writes a time of day. Texts are code page 866.
struct TimeOfDayFormat {
  bool leading_zero = true;
  bool twelve_hour = false;
  bool marker_before = false;  // the morning or afternoon text stands before the time
  std::string separator = ":";
  std::string am;
  std::string pm;
};

// The current local date and time, to the second. (Per platform.)
LocalTime CurrentLocalTime();

// Sleeps for at least this many milliseconds. (Per platform.)
void PauseMilliseconds(int milliseconds);

// The locale's short date for the date part of `time`, in code page 866. (Per platform.)
std::string ShortDateText(const LocalTime& time);

// The locale's settings for the long time of day. (Per platform.)
TimeOfDayFormat LocaleTimeOfDayFormat();

// Hours, separator, two-digit minutes, separator, two-digit seconds, with the
// morning or afternoon text on a 12-hour clock.
std::string FormatLongTime(const LocalTime& time, const TimeOfDayFormat& format);

// FormatLongTime under the locale's own settings.
std::string LongTimeText(const LocalTime& time);

// The short date, a blank and the long time; the date alone at exactly midnight.
std::string DateTimeText(const LocalTime& time);

bool IsLeapYear(int64_t year);

// 1 for the 1st of January.
int DayOfYear(const LocalTime& date);

// The calendar date `days` days after `date` (before it when negative); the
// time of day is kept. Works across any span of years.
LocalTime AddDays(const LocalTime& date, int64_t days);

}  // namespace quillox
