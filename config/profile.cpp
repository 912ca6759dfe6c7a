#include "config/profile.h"

#include "platform/files.h"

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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<ProfileSection> ParseProfile(std::string_view text) {
  std::vector<ProfileSection> sections;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      if (close != std::string_view::npos) {
        sections.push_back({std::string(line.substr(1, close - 1)), {}});
      }
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos || sections.empty()) continue;
    sections.back().entries.emplace_back(std::string(Trim(line.substr(0, equals))),
                                         std::string(Unquote(Trim(line.substr(equals + 1)))));
  }
  return sections;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  std::string rewritten;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    rewritten = "$" + std::string(text.substr(2));
    text = rewritten;
  }
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;

  if (text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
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
  for (const ProfileSection& candidate : Sections()) {
    if (!EqualsIgnoringCase(candidate.name, section)) continue;
    // Only the first section of the name is searched, as the Windows reader does.
    for (const auto& [entry_key, value] : candidate.entries) {
      if (EqualsIgnoringCase(entry_key, key)) return value.substr(0, kMaxValueLength);
    }
    break;
  }
  return std::string(fallback);
}

int32_t ConfigFile::GetNumber(std::string_view section, std::string_view key, int32_t fallback) {
  return ParseInteger(GetText(section, key, "")).value_or(fallback);
}

std::vector<std::string> ConfigFile::ListSections() {
  std::vector<std::string> names;
  for (const ProfileSection& section : Sections()) names.push_back(section.name);
  return names;
}

bool ConfigFile::HasSection(std::string_view name) {
  for (const ProfileSection& section : Sections()) {
    if (section.name == name) return true;
  }
  return false;
}

const std::vector<ProfileSection>& ConfigFile::Sections() {
  if (!loaded_) {
    std::string text;
    ReadFileChunks(path_, [&text](std::string_view chunk) {
      text += chunk;
      return true;
    });
    sections_ = ParseProfile(text);
    loaded_ = true;
  }
  return sections_;
}

}  // namespace quillox
