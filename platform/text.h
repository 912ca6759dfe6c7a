#pragma once

#include <string>
#include <string_view>

namespace quillox {

// Code page 866 bytes for UTF-8 text. ASCII passes through unchanged; a
// character that code page 866 cannot hold, or a malformed sequence, becomes "?".
std::string Cp866(std::string_view utf8);

// UTF-8 text for code page 866 bytes.
std::string Utf8FromCp866(std::string_view cp866);

// The text with the ASCII letters a to z in upper case; every other byte stays.
std::string AsciiUpper(std::string text);

}  // namespace quillox
