#include "config/profile.h"

#include <cstring>

#include "platform/text.h"

namespace quillox {
namespace {

constexpr size_t kMaxValueLength = 1023;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls `visit` with each line that holds a "[" after nothing but blanks,
// without its line end: the lines that may begin a section. Only the "["
// are looked for, which is most of the speed of a long file's first use.
template <typename Visit>
void ForEachBracketLine(std::string_view text, size_t from, Visit visit) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* at = begin + from;
       (at = static_cast<const char*>(std::memchr(at, '[', end - at))) != nullptr; ++at) {
    const char* start = at;
    while (start > begin + from && (start[-1] == ' ' || start[-1] == '\t')) --start;
    if (start > begin + from && start[-1] != '\n') continue;
    const char* feed = static_cast<const char*>(std::memchr(at, '\n', end - at));
    const char* line_end = feed ? feed : end;
    at = line_end - 1;
    if (line_end > start && line_end[-1] == '\r') --line_end;
    visit(std::string_view(start, line_end - start));
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

ProfileLine ReadProfileLine(std::string_view line) {
  ProfileLine result;
  line = Trim(line);
  if (line.empty()) return result;
  if (line.front() == ';') {
    result.kind = ProfileLine::kComment;
    return result;
  }
  if (line.front() == '[') {
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
      result.kind = ProfileLine::kUnclosedSection;
      return result;
    }
    result.kind = ProfileLine::kSection;
    result.name = line.substr(1, close - 1);
    return result;
  }
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    result.kind = ProfileLine::kNoEquals;
    return result;
  }
  result.kind = ProfileLine::kEntry;
  result.name = Trim(line.substr(0, equals));
  result.written_value = Trim(line.substr(equals + 1));
  result.value = Unquote(result.written_value);
  return result;
}

std::optional<std::string_view> ProfileCursor::NextLine() {
  if (offset_ >= text_.size()) return std::nullopt;
  const char* start = text_.data() + offset_;
  const void* feed = std::memchr(start, '\n', text_.size() - offset_);
  const size_t end = feed ? static_cast<const char*>(feed) - text_.data() : text_.size();
  std::string_view content = text_.substr(offset_, end - offset_);
  if (!content.empty() && content.back() == '\r') content.remove_suffix(1);
  line_offset_ = offset_;
  offset_ = end + 1;
  ++line_number_;
  return content;
}

bool ProfileCursor::Next(ProfileLine* line) {
  const std::optional<std::string_view> content = NextLine();
  if (!content) return false;
  *line = ReadProfileLine(*content);
  return true;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  bool hexadecimal = false;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    hexadecimal = true;
  } else {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!text.empty() && text.front() == '$') {
      text.remove_prefix(1);
      hexadecimal = true;
    }
  }
  if (text.empty()) return std::nullopt;

  if (hexadecimal) {
    uint32_t value = 0;
    int significant_digits = 0;
    for (char c : text) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      if (value != 0 || digit != 0) ++significant_digits;
      if (significant_digits > 8) return std::nullopt;
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
  }

  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::string ConfigFile::GetText(std::string_view section, std::string_view key,
                                std::string_view fallback) {
  const std::optional<std::string_view> value = FindValue(section, key);
  return std::string(value ? value->substr(0, kMaxValueLength) : fallback);
}

int32_t ConfigFile::GetNumber(std::string_view section, std::string_view key, int32_t fallback) {
  const std::optional<std::string_view> value = FindValue(section, key);
  if (!value) return fallback;
  return ParseInteger(value->substr(0, kMaxValueLength)).value_or(fallback);
}

std::optional<std::string> ConfigFile::Find(std::string_view section, std::string_view key) {
  const std::optional<std::string_view> value = FindValue(section, key);
  if (!value) return std::nullopt;
  return std::string(value->substr(0, kMaxValueLength));
}

bool ConfigFile::HasSection(std::string_view name) {
  Load();
  for (const SectionName& section : sections_) {
    if (std::string_view(text_).substr(section.offset, section.size) == name) return true;
  }
  return false;
}

std::vector<std::string> ConfigFile::ListSections() {
  Load();
  std::vector<std::string> names;
  for (const SectionName& section : sections_) names.push_back(text_.substr(section.offset, section.size));
  return names;
}

std::string_view ConfigFile::Text() {
  Load();
  return std::string_view(text_).substr(start_);
}

ProfileEncoding ConfigFile::encoding() {
  Load();
  return encoding_;
}

ReadResult ConfigFile::state() {
  Load();
  return state_;
}

void ConfigFile::Load() {
  if (loaded_) return;
  loaded_ = true;
  state_ = ReadWholeFile(path_, &text_);
  if (StartsWith(text_, "\xEF\xBB\xBF")) {
    encoding_ = ProfileEncoding::kUtf8WithMark;
    start_ = 3;
  } else if (StartsWith(text_, "\xFF\xFE")) {
    encoding_ = ProfileEncoding::kUtf16;
    text_ = NarrowFromUtf16Le(std::string_view(text_).substr(2));
  }
  // Offsets are 32 bits: sections beyond 4 GiB of text are never found.
  const std::string_view text = std::string_view(text_).substr(0, UINT32_MAX);
  size_t lines = 0;
  ForEachBracketLine(text, start_, [&lines](std::string_view) { ++lines; });
  sections_.reserve(lines);
  ForEachBracketLine(text, start_, [this](std::string_view content) {
    const ProfileLine line = ReadProfileLine(content);
    if (line.kind != ProfileLine::kSection) return;
    sections_.push_back({static_cast<uint32_t>(line.name.data() - text_.data()),
                         static_cast<uint32_t>(line.name.size())});
  });
}

std::optional<size_t> ConfigFile::FindSectionBody(std::string_view section) {
  Load();
  // Only the first section of a name is searched, as the Windows reader does.
  for (const SectionName& candidate : sections_) {
    if (!NamesEqual(std::string_view(text_).substr(candidate.offset, candidate.size), section)) {
      continue;
    }
    const size_t feed = text_.find('\n', candidate.offset + candidate.size);
    return feed == std::string::npos ? text_.size() : feed + 1;
  }
  return std::nullopt;
}

std::optional<std::string_view> ConfigFile::FindValue(std::string_view section, std::string_view key) {
  const std::optional<size_t> body = FindSectionBody(section);
  if (!body) return std::nullopt;
  ProfileCursor cursor(text_, *body);
  for (ProfileLine line; cursor.Next(&line);) {
    if (line.kind == ProfileLine::kSection) break;
    if (line.kind == ProfileLine::kEntry && NamesEqual(line.name, key)) return line.value;
  }
  return std::nullopt;
}

}  // namespace quillox
