#include "packet/link_address.h"

namespace quillox {

std::string AddressText(const LinkAddress& address) {
  return std::to_string(address.zone) + ":" + std::to_string(address.net) + "/" +
         std::to_string(address.node) + "." + std::to_string(address.point);
}

}  // namespace quillox
