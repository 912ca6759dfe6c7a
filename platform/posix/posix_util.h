#pragma once

#include <time.h>

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/text.h"

namespace quillox {

LocalTime LocalTimeFromEpoch(time_t seconds);

// True when the locale's character set, as set by InitProcess, is UTF-8.
bool LocaleIsUtf8();

// Locale text (the locale's character set) as code page 866.
std::string Cp866FromLocale(std::string_view text);

// Locale text in `charset`; for UTF-8 the locale's own bytes, which are UTF-8
// in a UTF-8 locale and plain ASCII in the C locale.
std::string TextFromLocale(std::string_view text, Charset charset);

// Writes all of `bytes`, retrying after signals; false on any failure.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace quillox
