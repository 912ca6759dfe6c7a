#pragma once

#include <string>
#include <string_view>

#include "log/run_log.h"
#include "packet/link_address.h"

namespace quillox {

// The bytes of a packet header that the destination is read from.
inline constexpr size_t kHeaderRecordSize = 60;

// The destination of a type 2+ packet header: node at offset 2, net at 22,
// zone at 48, point at 52, little-endian; what `header` does not reach reads as 0.
LinkAddress AddressFromHeader(std::string_view header);

// The length of the first line of `text`: up to the first carriage return,
// line feed or byte 26, or the whole text.
size_t FirstLineLength(std::string_view text);

// The packet to read the address from: argument 2 itself, or after a leading
// "@" the first line of the list file it names (empty when there is none).
std::string ResolvePacketName(const std::string& argument2, RunLog& log);

// The destination address from the header of the packet at `path`; 0:0/0.0
// for anything the file does not supply.
LinkAddress ReadPacketAddress(const std::string& path, RunLog& log);

}  // namespace quillox
