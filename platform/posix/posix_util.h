#pragma once

#include <time.h>

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "platform/text.h"

namespace quillox {

LocalTime LocalTimeFromEpoch(time_t seconds);

// True when the character set of the locale that the environment names is UTF-8.
bool LocaleIsUtf8();

// Takes the time texts from the locale that the environment names, on first
// use: only a run that writes a date or a time needs them.
void UseTimeLocale();

// Locale text (the locale's character set) as code page 866.
std::string Cp866FromLocale(std::string_view text);

// Locale text in `charset`; for UTF-8 the locale's own bytes, which are UTF-8
// in a UTF-8 locale and plain ASCII in the C locale.
std::string TextFromLocale(std::string_view text, Charset charset);

// Writes all of `bytes`, retrying after signals; false on any failure.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace quillox
