#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillox {

// The words of a Windows command line, the program's own name first. Blanks
// and tabs separate words; double quotes group blanks into a word and are
// removed; a backslash is an ordinary character, also in front of a quote.
// A word that was only quotes ("") is an empty word.
std::vector<std::string> SplitCommandLine(std::string_view command_line);

}  // namespace quillox
