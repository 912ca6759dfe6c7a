#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillox {

struct ProfileSection {
  std::string name;  // as written between the brackets
  std::vector<std::pair<std::string, std::string>> entries;  // key and value, in file order
};

// The sections of a private-profile (INI) text: "[name]" begins a section,
// "key=value" lines belong to it, keys and values are trimmed of blanks and
// tabs, a value wholly enclosed in one pair of double or single quotes loses
// them, lines beginning with ";" and every other line are ignored.
std::vector<ProfileSection> ParseProfile(std::string_view text);

// The integer syntax of the configuration: blanks, then a decimal number with
// an optional sign, or "$" and up to eight significant hexadecimal digits read
// as a signed 32-bit number; "0x" in front counts as "$". Nothing may follow the
// digits. Anything else, the empty text included, gives nothing.
std::optional<int32_t> ParseInteger(std::string_view text);

// The configuration file. It is read once, on first use; a file that does not
// exist or cannot be read behaves as a file without sections.
class ConfigFile {
 public:
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // The value of the key in the section, names compared without regard to
  // case, cut to 1,023 characters; `fallback` when the key, the section or the
  // file is missing. A key with nothing after the "=" reads as the empty text.
  std::string GetText(std::string_view section, std::string_view key, std::string_view fallback);
  // GetText read by ParseInteger; `fallback` when it does not parse.
  int32_t GetNumber(std::string_view section, std::string_view key, int32_t fallback);
  // Every section name, in file order and spelled as written.
  std::vector<std::string> ListSections();
  // True when a section of exactly this name, case included, exists.
  bool HasSection(std::string_view name);

 private:
  const std::vector<ProfileSection>& Sections();

  std::string path_;
  bool loaded_ = false;
  std::vector<ProfileSection> sections_;
};

}  // namespace quillox
