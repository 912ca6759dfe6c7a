#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillox {

// The words of a command line: split at runs of blanks and tabs, where a
// double-quoted stretch belongs to its word with the quotes removed. Nothing
// else has a meaning: no shell ever sees the line.
std::vector<std::string> SplitCommandWords(std::string_view command_line);

}  // namespace quillox
