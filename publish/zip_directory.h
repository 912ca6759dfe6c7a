#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillox {

// The CRC-32 of ZIP (IEEE 802.3), carried on from `crc` for the next bytes;
// 0 to begin.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

struct ZipEntry {
  std::string name;   // as stored, directories included
  uint64_t size = 0;  // uncompressed
  uint32_t crc = 0;
};

// True for bytes that begin as a ZIP file does (a local header, or the end
// record of an empty one).
bool LooksLikeZip(std::string_view bytes);

// The entries of a ZIP file's central directory, in its order. Nothing for
// bytes that are no whole ZIP file of one disk: no end record that ends the
// bytes, a directory or an entry's data outside them, a count that does not
// match. ZIP64 files are refused as unreadable.
std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view bytes);

}  // namespace quillox
