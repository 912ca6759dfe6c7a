#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace quillox {

// The settings of the long time of day that a strftime pattern such as the
// locale's T_FMT implies: the first hour conversion decides the clock and the
// leading zero, the character after it the separator, and where %p stands the
// position of the morning or afternoon text. A pattern without an hour gives
// 24 hours, a leading zero and ":".
TimeOfDayFormat TimeFormatFromPattern(std::string_view pattern, std::string am, std::string pm);

}  // namespace quillox
