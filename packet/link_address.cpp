#include "packet/link_address.h"

namespace quillox {

namespace {

// A decimal number up to 65,535 at the start of `text`, taken off it.
std::optional<uint16_t> TakePart(std::string_view* text) {
  size_t digits = 0;
  uint32_t value = 0;
  while (digits < text->size() && (*text)[digits] >= '0' && (*text)[digits] <= '9') {
    value = value * 10 + static_cast<uint32_t>((*text)[digits] - '0');
    if (value > 65535) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  text->remove_prefix(digits);
  return static_cast<uint16_t>(value);
}

bool TakeChar(std::string_view* text, char c) {
  if (text->empty() || text->front() != c) return false;
  text->remove_prefix(1);
  return true;
}

}  // namespace

std::optional<LinkAddress> ParseAddress(std::string_view text) {
  LinkAddress address;
  std::optional<uint16_t> part;
  if (!(part = TakePart(&text)) || !TakeChar(&text, ':')) return std::nullopt;
  address.zone = *part;
  if (!(part = TakePart(&text)) || !TakeChar(&text, '/')) return std::nullopt;
  address.net = *part;
  if (!(part = TakePart(&text))) return std::nullopt;
  address.node = *part;
  if (TakeChar(&text, '.')) {
    if (!(part = TakePart(&text))) return std::nullopt;
    address.point = *part;
  }
  if (!text.empty()) return std::nullopt;
  return address;
}

std::string AddressText(const LinkAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node) + "." + std::to_string(address.point);
}

}  // namespace quillox
