#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillox {

// A FidoNet address as a packet header gives it.
struct LinkAddress {
  uint16_t zone = 0;
  uint16_t net = 0;
  uint16_t node = 0;
  uint16_t point = 0;
};

// zone:net/node.point in decimal, the point always written: 2:463/52.0.
std::string AddressText(const LinkAddress& address);

// An address written zone:net/node or zone:net/node.point, each part a
// decimal number up to 65,535; nothing for any other text.
std::optional<LinkAddress> ParseAddress(std::string_view text);

}  // namespace quillox
