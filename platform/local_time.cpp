#include "platform/local_time.h"

#include <cstdio>

namespace quillox {

bool operator==(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second;
}

std::string FormatLongTime(const LocalTime& time, const TimeOfDayFormat& format) {
  int hour = time.hour;
  if (format.twelve_hour) {
    hour %= 12;
    if (hour == 0) hour = 12;
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, format.leading_zero ? "%02d" : "%d", hour);
  std::string text = buffer;
  std::snprintf(buffer, sizeof buffer, "%02d", time.minute);
  text += format.separator + buffer;
  std::snprintf(buffer, sizeof buffer, "%02d", time.second);
  text += format.separator + buffer;
  if (!format.twelve_hour) return text;
  const std::string& marker = time.hour < 12 ? format.am : format.pm;
  if (marker.empty()) return text;
  return format.marker_before ? marker + " " + text : text + " " + marker;
}

std::string LongTimeText(const LocalTime& time, Charset charset) {
  return FormatLongTime(time, LocaleTimeOfDayFormat(charset));
}

std::string DateTimeText(const LocalTime& time, Charset charset) {
  std::string text = ShortDateText(time, charset);
  if (time.hour == 0 && time.minute == 0 && time.second == 0) return text;
  return text + " " + LongTimeText(time, charset);
}

bool IsLeapYear(int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DayOfYear(const LocalTime& date) {
  static const int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int day = kDaysBeforeMonth[(date.month - 1) % 12] + date.day;
  if (date.month > 2 && IsLeapYear(date.year)) ++day;
  return day;
}

namespace {

// Days since 1 March of year 0 in the proleptic Gregorian calendar, and back
// (H. Hinnant's civil calendar algorithms).
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  *day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  *month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  *year = year_of_era + era * 400 + (*month <= 2);
}

}  // namespace

int DayOfWeek(const LocalTime& date) {
  // The 1st of January 1970 was a Thursday.
  const int64_t days = DaysFromCivil(date.year, date.month, date.day) - DaysFromCivil(1970, 1, 1);
  return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

int64_t SecondsBetween(const LocalTime& from, const LocalTime& to) {
  const auto seconds = [](const LocalTime& t) {
    return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  };
  return seconds(to) - seconds(from);
}

bool IsEarlier(const LocalTime& a, const LocalTime& b) { return SecondsBetween(a, b) > 0; }

LocalTime AddDays(const LocalTime& date, int64_t days) {
  int64_t year = 0;
  LocalTime result = date;
  CivilFromDays(DaysFromCivil(date.year, date.month, date.day) + days, &year, &result.month,
                &result.day);
  // Years that an int cannot hold are far beyond any file time; clamp them.
  result.year = year < -1000000 ? -1000000 : year > 1000000 ? 1000000 : static_cast<int>(year);
  return result;
}

}  // namespace quillox
