#include "platform/posix/posix_util.h"

#include <errno.h>
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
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

namespace {

// The locale that the environment names for a category, as setlocale(category, "") takes it.
std::string_view LocaleName(const char* category) {
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    const char* value = getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string_view();
}

// Whether a locale's character set is UTF-8, from its name where the name
// tells: loading a locale costs more than the rest of a run's own work.
bool NamedLocaleIsUtf8() {
  const std::string_view name = LocaleName("LC_CTYPE");
  if (name.empty() || name == "C" || name == "POSIX") return false;
  const size_t dot = name.find('.');
  if (dot == std::string_view::npos) {
    setlocale(LC_CTYPE, "");
    return strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  }
  std::string codeset;
  for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1)) {
    if (c == '-' || c == '_') continue;
    codeset += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return codeset == "utf8";
}

}  // namespace

bool LocaleIsUtf8() {
  static const bool utf8 = NamedLocaleIsUtf8();
  return utf8;
}

void UseTimeLocale() {
  static const bool set = setlocale(LC_TIME, "") != nullptr;
  (void)set;
}

std::string Cp866FromLocale(std::string_view text) {
  return LocaleIsUtf8() ? Cp866(text) : std::string(text);
}

std::string TextFromLocale(std::string_view text, Charset charset) {
  return charset == Charset::kCp866 ? Cp866FromLocale(text) : std::string(text);
}

std::string OutsideText(std::string_view bytes, Charset) { return std::string(bytes); }

std::string ProgramOutputText(std::string_view bytes, Charset charset) {
  return TextFromLocale(bytes, charset);
}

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
