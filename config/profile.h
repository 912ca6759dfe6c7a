#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace quillox {

// One line of a private-profile (INI) text as the reader takes it. Lines are
// trimmed of blanks and tabs; "[name]" begins a section (text after the "]"
// is ignored), "key=value" belongs to the section above it, and a line
// beginning with ";" is a comment.
struct ProfileLine {
  enum Kind {
    kBlank,
    kComment,
    kSection,          // name: between the brackets, as written
    kEntry,            // name: the key; value: the value
    kUnclosedSection,  // "[" without "]": ignored
    kNoEquals,         // any other text: ignored
  };
  Kind kind = kBlank;
  std::string_view name;
  // Trimmed, and without its first and last character when both are the same
  // quote character, single or double.
  std::string_view value;
  std::string_view written_value;  // trimmed, quotes kept
};

ProfileLine ReadProfileLine(std::string_view line);

// Whether two section or key names are the same as the lookups take them:
// without regard to the case of the letters A to Z.
bool NamesEqual(std::string_view a, std::string_view b);

// The lines of a profile text one by one, with their numbers; a line ends at a
// line feed, and a carriage return before it is dropped.
class ProfileCursor {
 public:
  explicit ProfileCursor(std::string_view text, size_t offset = 0) : text_(text), offset_(offset) {}
  // False once the text is exhausted.
  bool Next(ProfileLine* line);
  int line_number() const { return line_number_; }  // of the line Next gave, from 1
  size_t line_offset() const { return line_offset_; }

 private:
  std::string_view text_;
  size_t offset_;
  // The next line, without its line end, or nothing at the end of the text.
  std::optional<std::string_view> NextLine();

  size_t line_offset_ = 0;
  int line_number_ = 0;
};

// The integer syntax of the configuration: blanks, then a decimal number with
// an optional sign, or "$" and up to eight significant hexadecimal digits read
// as a signed 32-bit number; "0x" in front counts as "$". Nothing may follow the
// digits. Anything else, the empty text included, gives nothing.
std::optional<int32_t> ParseInteger(std::string_view text);

// How the configuration file's bytes were turned into its text.
enum class ProfileEncoding {
  kBytes,         // read as they are
  kUtf8WithMark,  // a UTF-8 byte-order mark, skipped
  kUtf16,         // UTF-16LE after its byte-order mark, converted to the system's narrow text
};

// The configuration file. It is read once, on first use, into one text that
// the lookups read in place; a file that does not exist or cannot be read
// behaves as a file without sections.
class ConfigFile {
 public:
  explicit ConfigFile(std::string path) : path_(std::move(path)) {}

  // The value of the key in the first section of the name, names compared
  // without regard to case, cut to 1,023 characters; `fallback` when the key,
  // the section or the file is missing. A key with nothing after the "=" reads
  // as the empty text.
  std::string GetText(std::string_view section, std::string_view key, std::string_view fallback);
  // GetText read by ParseInteger; `fallback` when it does not parse.
  int32_t GetNumber(std::string_view section, std::string_view key, int32_t fallback);
  // GetText's value, or nothing where it would give its fallback.
  std::optional<std::string> Find(std::string_view section, std::string_view key);
  // True when a section of exactly this name, case included, exists.
  bool HasSection(std::string_view name);
  // Every section name, in file order and spelled as written.
  std::vector<std::string> ListSections();

  // The text as the lookups read it, and how it was read.
  std::string_view Text();
  ProfileEncoding encoding();
  ReadResult state();

 private:
  void Load();
  // The first line after the header of the first section of the name.
  std::optional<size_t> FindSectionBody(std::string_view section);
  std::optional<std::string_view> FindValue(std::string_view section, std::string_view key);

  struct SectionName {
    uint32_t offset;  // in text_
    uint32_t size;
  };

  std::string path_;
  bool loaded_ = false;
  std::string text_;
  size_t start_ = 0;  // past a byte-order mark
  ProfileEncoding encoding_ = ProfileEncoding::kBytes;
  ReadResult state_ = ReadResult::kMissing;
  std::vector<SectionName> sections_;
};

}  // namespace quillox
