#include "platform/local_time.h"
#include "platform/win32/time_format.h"
#include "platform/win32/win32_util.h"

namespace quillox {
namespace {

std::string LocaleText(LCID locale, LCTYPE type, Charset charset) {
  char buffer[128];
  const int length = GetLocaleInfoA(locale, type, buffer, sizeof buffer);
  return length > 0 ? TextFromAnsi(std::string_view(buffer, length - 1), charset) : std::string();
}

}  // namespace

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTimeFromSystemTime(now);
}

void PauseMilliseconds(int milliseconds) { Sleep(milliseconds); }

std::string ShortDateText(const LocalTime& time, Charset charset) {
  SYSTEMTIME date = {};
  date.wYear = static_cast<WORD>(time.year);
  date.wMonth = static_cast<WORD>(time.month);
  date.wDay = static_cast<WORD>(time.day);
  char buffer[128];
  const int length =
      GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, sizeof buffer);
  return length > 0 ? TextFromAnsi(std::string_view(buffer, length - 1), charset) : std::string();
}

TimeOfDayFormat TimeFormatOfLocale(unsigned long locale, Charset charset) {
  TimeOfDayFormat format;
  format.separator = LocaleText(locale, LOCALE_STIME, charset);
  format.leading_zero = LocaleText(locale, LOCALE_ITLZERO, charset) == "1";
  format.twelve_hour = LocaleText(locale, LOCALE_ITIME, charset) == "0";
  format.marker_before = LocaleText(locale, LOCALE_ITIMEMARKPOSN, charset) == "1";
  format.am = LocaleText(locale, LOCALE_S1159, charset);
  format.pm = LocaleText(locale, LOCALE_S2359, charset);
  return format;
}

TimeOfDayFormat LocaleTimeOfDayFormat(Charset charset) {
  return TimeFormatOfLocale(LOCALE_USER_DEFAULT, charset);
}

}  // namespace quillox
