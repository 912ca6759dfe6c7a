#pragma once

#include <string>
#include <string_view>

namespace quillox {

// Outside bytes as they are, but for control characters, written \xNN, which
// would break a report's lines or hide in them.
std::string Printable(std::string_view text);

}  // namespace quillox
