#include "platform/local_time.h"
#include "platform/win32/time_format.h"
#include "platform/win32/win32_util.h"

namespace quillox {
namespace {

std::string LocaleText(LCID locale, LCTYPE type) {
  char buffer[128];
  const int length = GetLocaleInfoA(locale, type, buffer, sizeof buffer);
  return length > 0 ? Cp866FromAnsi(std::string_view(buffer, length - 1)) : std::string();
}

}  // namespace

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTimeFromSystemTime(now);
}

void PauseMilliseconds(int milliseconds) { Sleep(milliseconds); }

std::string ShortDateText(const LocalTime& time) {
  SYSTEMTIME date = {};
  date.wYear = static_cast<WORD>(time.year);
  date.wMonth = static_cast<WORD>(time.month);
  date.wDay = static_cast<WORD>(time.day);
  char buffer[128];
  const int length =
      GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, sizeof buffer);
  return length > 0 ? Cp866FromAnsi(std::string_view(buffer, length - 1)) : std::string();
}

TimeOfDayFormat TimeFormatOfLocale(unsigned long locale) {
  TimeOfDayFormat format;
  format.separator = LocaleText(locale, LOCALE_STIME);
  format.leading_zero = LocaleText(locale, LOCALE_ITLZERO) == "1";
  format.twelve_hour = LocaleText(locale, LOCALE_ITIME) == "0";
  format.marker_before = LocaleText(locale, LOCALE_ITIMEMARKPOSN) == "1";
  format.am = LocaleText(locale, LOCALE_S1159);
  format.pm = LocaleText(locale, LOCALE_S2359);
  return format;
}

TimeOfDayFormat LocaleTimeOfDayFormat() { return TimeFormatOfLocale(LOCALE_USER_DEFAULT); }

}  // namespace quillox
