#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace quillox {

// At most this many of a program's last lines go into the run log, each cut
// to at most this many bytes.
inline constexpr size_t kOutputLinesLogged = 5;
inline constexpr size_t kOutputLineWidth = 200;

// The last lines of a program's output, already in the log's `charset`, as
// the run log shows them: line ends of any kind split, blank lines left out,
// control bytes, and in a UTF-8 log bytes that make no UTF-8 character,
// shown as "?", trailing blanks dropped, a line cut to
// kOutputLineWidth bytes (never inside a UTF-8 character). `cut` says that
// the output's start was dropped, and with it the start of its first line,
// which is then left out when others follow.
std::vector<std::string> LastOutputLines(std::string_view text, bool cut, Charset charset);

}  // namespace quillox
