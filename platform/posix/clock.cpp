#include <errno.h>
#include <langinfo.h>
#include <sys/prctl.h>
#include <time.h>

#include "platform/local_time.h"
#include "platform/posix/posix_util.h"
#include "platform/posix/time_pattern.h"

namespace quillox {

LocalTime CurrentLocalTime() { return LocalTimeFromEpoch(time(nullptr)); }

int64_t SecondsSinceEpoch() { return static_cast<int64_t>(time(nullptr)); }

void PauseMilliseconds(int milliseconds) {
  // The default slack of 50 us made each 1 ms pause of the run log 7 % longer.
  static const bool slack_set = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
  (void)slack_set;
  struct timespec remaining = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

std::string ShortDateText(const LocalTime& time, Charset charset) {
  UseTimeLocale();
  struct tm fields = {};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  fields.tm_hour = 12;
  // Weekday and day of the year, for patterns that name them.
  const time_t noon = timegm(&fields);
  gmtime_r(&noon, &fields);
  char buffer[128];
  const size_t length = strftime(buffer, sizeof buffer, nl_langinfo(D_FMT), &fields);
  return TextFromLocale(std::string_view(buffer, length), charset);
}

TimeOfDayFormat LocaleTimeOfDayFormat(Charset charset) {
  UseTimeLocale();
  TimeOfDayFormat format =
      TimeFormatFromPattern(nl_langinfo(T_FMT), TextFromLocale(nl_langinfo(AM_STR), charset),
                            TextFromLocale(nl_langinfo(PM_STR), charset));
  format.separator = TextFromLocale(format.separator, charset);
  return format;
}

}  // namespace quillox
