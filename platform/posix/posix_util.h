#pragma once

#include <time.h>

#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace quillox {

LocalTime LocalTimeFromEpoch(time_t seconds);

// True when the locale's character set, as set by InitProcess, is UTF-8.
bool LocaleIsUtf8();

// Locale text (the locale's character set) as code page 866.
std::string Cp866FromLocale(std::string_view text);

// Writes all of `bytes`, retrying after signals; false on any failure.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace quillox
