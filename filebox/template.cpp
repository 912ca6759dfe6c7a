#include "filebox/template.h"

#include <iterator>

#include "platform/text.h"

namespace quillox {
namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

}  // namespace

std::string ToBaseDigits(unsigned value, unsigned base) {
  if (base < 2 || base > 36) return std::string();
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % base]);
    value /= base;
  } while (value != 0);
  return digits;
}

std::string ToBase32Fixed(uint16_t value, int width) {
  std::string digits(width > 0 ? width : 0, '0');
  unsigned rest = value;
  for (int i = width - 1; i >= 0; --i) {
    digits[i] = kDigits[rest & 31];
    rest >>= 5;
  }
  return digits;
}

std::string ExpandFileBoxTemplate(const std::string& filebox_template, const LinkAddress& address) {
  const LinkAddress& a = address;
  // In the order of kFileBoxMacros.
  const std::string replacements[] = {
      std::to_string(a.zone),
      std::to_string(a.net),
      std::to_string(a.node),
      std::to_string(a.point),
      ToBaseDigits(a.zone, 16),
      ToBaseDigits(a.net, 16),
      ToBaseDigits(a.node, 16),
      ToBaseDigits(a.point, 16),
      ToBaseDigits(a.zone, 32),
      ToBaseDigits(a.net, 32),
      ToBaseDigits(a.node, 32),
      ToBaseDigits(a.point, 32),
      ToBase32Fixed(a.zone, 2) + ToBase32Fixed(a.net, 3) + ToBase32Fixed(a.node, 3) + "." +
          ToBase32Fixed(a.point, 2),
      std::to_string(a.zone) + "." + std::to_string(a.net) + "." + std::to_string(a.node) + "." +
          std::to_string(a.point),
  };
  static_assert(sizeof replacements / sizeof replacements[0] == std::size(kFileBoxMacros));
  std::string path = filebox_template;
  for (size_t i = 0; i < std::size(kFileBoxMacros); ++i) {
    // Searched in an upper-case copy of the path as it stands after the macros before.
    const size_t at = AsciiUpper(path).find(kFileBoxMacros[i]);
    if (at != std::string::npos) {
      path.replace(at, std::char_traits<char>::length(kFileBoxMacros[i]), replacements[i]);
    }
  }
  return path;
}

}  // namespace quillox
