#include "platform/posix/posix_util.h"

#include <errno.h>
#include <langinfo.h>
#include <string.h>
#include <unistd.h>

#include "platform/text.h"

namespace quillox {

LocalTime LocalTimeFromEpoch(time_t seconds) {
  struct tm fields = {};
  localtime_r(&seconds, &fields);
  LocalTime time;
  time.year = fields.tm_year + 1900;
  time.month = fields.tm_mon + 1;
  time.day = fields.tm_mday;
  time.hour = fields.tm_hour;
  time.minute = fields.tm_min;
  time.second = fields.tm_sec;
  return time;
}

bool LocaleIsUtf8() { return strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

std::string Cp866FromLocale(std::string_view text) {
  return LocaleIsUtf8() ? Cp866(text) : std::string(text);
}

std::string TextFromLocale(std::string_view text, Charset charset) {
  return charset == Charset::kCp866 ? Cp866FromLocale(text) : std::string(text);
}

std::string OutsideText(std::string_view bytes, Charset) { return std::string(bytes); }

std::string NarrowFromUtf16Le(std::string_view bytes) { return Utf8FromUtf16Le(bytes); }

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

}  // namespace quillox
