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

// UTF-8 for UTF-16LE bytes (a last odd byte is dropped); an unpaired
// surrogate becomes "?".
std::string Utf8FromUtf16Le(std::string_view bytes);

// The system's narrow text for UTF-16LE bytes: UTF-8 on POSIX, the ANSI code
// page on Windows, as its own profile reader converts. (Per platform.)
std::string NarrowFromUtf16Le(std::string_view bytes);

// The character set that the logs are written in.
enum class Charset { kCp866, kUtf8 };

// A text of the system's own, UTF-8 in the source, in `charset`.
std::string Encode(std::string_view utf8, Charset charset);

// Bytes from outside (a path, a file name, a command line) for a text in
// `charset`: as they are, where they already are the logs' bytes; the ANSI code
// page's converted to UTF-8 on Windows. (Per platform.)
std::string OutsideText(std::string_view bytes, Charset charset);

// Text that a program wrote on its output (in the locale's character set on
// POSIX, the OEM code page on Windows) in `charset`. (Per platform.)
std::string ProgramOutputText(std::string_view bytes, Charset charset);

}  // namespace quillox
