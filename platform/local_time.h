#pragma once

#include <cstdint>
#include <string>

#include "platform/text.h"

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

// How the locale writes a time of day, its texts in the character set asked for.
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

// The system's clock in whole seconds since 1970, UTC.
int64_t SecondsSinceEpoch();

// Sleeps for at least this many milliseconds. (Per platform.)
void PauseMilliseconds(int milliseconds);

// The locale's short date for the date part of `time`. (Per platform.)
std::string ShortDateText(const LocalTime& time, Charset charset);

// The locale's settings for the long time of day. (Per platform.)
TimeOfDayFormat LocaleTimeOfDayFormat(Charset charset);

// Hours, separator, two-digit minutes, separator, two-digit seconds, with the
// morning or afternoon text on a 12-hour clock.
std::string FormatLongTime(const LocalTime& time, const TimeOfDayFormat& format);

// FormatLongTime under the locale's own settings.
std::string LongTimeText(const LocalTime& time, Charset charset);

// The short date, a blank and the long time; the date alone at exactly midnight.
std::string DateTimeText(const LocalTime& time, Charset charset);

bool IsLeapYear(int64_t year);

// 1 for the 1st of January.
int DayOfYear(const LocalTime& date);

// 0 for Monday to 6 for Sunday.
int DayOfWeek(const LocalTime& date);

// The seconds from `from` to `to` on the wall clock, negative when `to` is
// earlier; a change of daylight saving time between them is not counted.
int64_t SecondsBetween(const LocalTime& from, const LocalTime& to);

// True when `a` is earlier than `b` on the wall clock.
bool IsEarlier(const LocalTime& a, const LocalTime& b);

// The calendar date `days` days after `date` (before it when negative); the
// time of day is kept. Works across any span of years.
LocalTime AddDays(const LocalTime& date, int64_t days);

}  // namespace quillox
