#pragma once

#include "platform/local_time.h"

namespace quillox {

// The settings of the long time of day for a Windows locale (an LCID): the
// time separator, the leading zero, the 12- or 24-hour clock, where the
// morning or afternoon text stands and the texts themselves.
TimeOfDayFormat TimeFormatOfLocale(unsigned long locale, Charset charset);

}  // namespace quillox
