#include "platform/posix/time_pattern.h"

#include <cstring>

namespace quillox {
namespace {

// The length of the character that begins at `text`, for UTF-8 and single-byte sets alike.
size_t CharacterLength(std::string_view text) {
  size_t length = 1;
  if (static_cast<unsigned char>(text[0]) >= 0xC0) {
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
      ++length;
    }
  }
  return length;
}

}  // namespace

TimeOfDayFormat TimeFormatFromPattern(std::string_view pattern, std::string am, std::string pm) {
  TimeOfDayFormat format;
  format.am = std::move(am);
  format.pm = std::move(pm);
  bool hour_found = false;
  bool marker_found = false;
  size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '%') {
      ++i;
      continue;
    }
    ++i;
    bool no_padding = false;
    while (i < pattern.size() && std::strchr("_-0^#", pattern[i]) != nullptr) {
      no_padding = no_padding || pattern[i] == '-' || pattern[i] == '_';
      ++i;
    }
    if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) ++i;
    if (i >= pattern.size()) break;
    const char conversion = pattern[i++];
    if (conversion == 'p' || conversion == 'P') {
      marker_found = true;
    } else if (!hour_found && (conversion == 'r' || conversion == 'T' || conversion == 'R')) {
      format.twelve_hour = conversion == 'r';
      format.leading_zero = true;
      format.marker_before = false;
      format.separator = ":";
      return format;
    } else if (!hour_found && std::strchr("HkIl", conversion) != nullptr) {
      hour_found = true;
      format.twelve_hour = conversion == 'I' || conversion == 'l';
      format.leading_zero = (conversion == 'H' || conversion == 'I') && !no_padding;
      format.marker_before = marker_found;
      if (i < pattern.size() && pattern[i] != '%') {
        format.separator = std::string(pattern.substr(i, CharacterLength(pattern.substr(i))));
      }
    }
  }
  return format;
}

}  // namespace quillox
