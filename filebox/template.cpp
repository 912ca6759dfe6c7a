#include "filebox/template.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/text.h"

namespace quillox {
namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// A piece of an expanded level: the text itself, or `min` to `max` digits of `digits`.
struct Piece {
  std::string text;
  std::string_view digits;
  size_t min = 0;
  size_t max = 0;
};

constexpr std::string_view kDecimal = "0123456789";
constexpr std::string_view kHex = "0123456789ABCDEF";
constexpr std::string_view kBase32 = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// What each macro expands to, as pieces; five decimal digits hold any 16-bit value.
std::vector<Piece> MacroPieces(std::string_view macro) {
  const Piece decimal{"", kDecimal, 1, 5};
  const Piece dot{".", "", 0, 0};
  if (macro == "@LTMAIL") return {decimal, dot, decimal, dot, decimal, dot, decimal};
  if (macro == "@STMAIL") return {{"", kBase32, 8, 8}, dot, {"", kBase32, 2, 2}};
  if (macro[1] == 'H') return {{"", kHex, 1, 4}};
  if (macro[1] == 'X') return {{"", kBase32, 1, 4}};
  return {decimal};
}

// Whether the pieces, one after another, make up the whole name: the
// positions each piece can end at, piece by piece, so that no name or
// template takes more than pieces times name length times five steps.
bool Matches(const std::vector<Piece>& pieces, std::string_view name) {
  std::vector<char> ends(name.size() + 1, 0);
  ends[0] = 1;
  for (const Piece& p : pieces) {
    std::vector<char> next(name.size() + 1, 0);
    bool any = false;
    for (size_t start = 0; start <= name.size(); ++start) {
      if (!ends[start]) continue;
      if (p.digits.empty()) {
        if (name.compare(start, p.text.size(), p.text) == 0) {
          next[start + p.text.size()] = 1;
          any = true;
        }
        continue;
      }
      for (size_t length = 1; length <= p.max && start + length <= name.size(); ++length) {
        if (p.digits.find(name[start + length - 1]) == std::string_view::npos) break;
        if (length < p.min) continue;
        next[start + length] = 1;
        any = true;
      }
    }
    if (!any) return false;
    ends.swap(next);
  }
  return ends[name.size()] != 0;
}

}  // namespace

bool TemplateCouldName(std::string_view level_template, std::string_view name) {
  std::vector<Piece> pieces;
  std::vector<std::string_view> used;
  const std::string upper = AsciiUpper(std::string(level_template));
  for (size_t i = 0; i < upper.size();) {
    std::string_view macro;
    for (const char* candidate : kFileBoxMacros) {
      const std::string_view m = candidate;
      if (upper.compare(i, m.size(), m) == 0 &&
          std::find(used.begin(), used.end(), m) == used.end())
        macro = m;
    }
    if (macro.empty()) {
      pieces.push_back({std::string(1, level_template[i]), "", 0, 0});
      ++i;
      continue;
    }
    used.push_back(macro);
    for (Piece& piece : MacroPieces(macro)) pieces.push_back(std::move(piece));
    i += macro.size();
  }
  return Matches(pieces, name);
}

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
