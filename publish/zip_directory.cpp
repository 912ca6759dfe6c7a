#include "publish/zip_directory.h"

#include <array>

namespace quillox {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDirectoryHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kDirectoryHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

// Callers check that the bytes are there.
uint32_t Get16(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
}

uint32_t Get32(std::string_view bytes, size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// A comment may hold what looks like an end record; a few are tried, from the
// end backwards, and no more, so that no file makes the search long.
constexpr int kEndRecordsTried = 8;

// Offsets of end records whose comment ends the bytes, from the last one back.
std::vector<size_t> FindEndRecords(std::string_view bytes) {
  std::vector<size_t> found;
  if (bytes.size() < kEndSize) return found;
  const size_t lowest = bytes.size() - kEndSize > 0xFFFF ? bytes.size() - kEndSize - 0xFFFF : 0;
  for (size_t at = bytes.size() - kEndSize + 1; at-- > lowest && found.size() < kEndRecordsTried;) {
    if (Get32(bytes, at) == kEndRecord && at + kEndSize + Get16(bytes, at + 20) == bytes.size()) {
      found.push_back(at);
    }
  }
  return found;
}

// True when a local header stands at `offset` with its data before `limit`.
bool LocalEntryFits(std::string_view bytes, uint64_t offset, uint64_t compressed, uint64_t limit) {
  if (offset > limit || limit - offset < kLocalHeaderSize) return false;
  const size_t at = static_cast<size_t>(offset);
  if (Get32(bytes, at) != kLocalHeader) return false;
  const uint64_t header = kLocalHeaderSize + Get16(bytes, at + 26) + Get16(bytes, at + 28);
  return header <= limit - offset && compressed <= limit - offset - header;
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  static const std::array<uint32_t, 256> kTable = MakeCrcTable();
  crc = ~crc;
  for (const char c : bytes)
    crc = kTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool LooksLikeZip(std::string_view bytes) {
  return bytes.size() >= 4 && (Get32(bytes, 0) == kLocalHeader || Get32(bytes, 0) == kEndRecord);
}

namespace {

std::optional<std::vector<ZipEntry>> ReadDirectoryBefore(std::string_view bytes,
                                                         const size_t* end) {
  if (*end >= 20 && Get32(bytes, *end - 20) == kZip64Locator) return std::nullopt;
  const uint32_t disk = Get16(bytes, *end + 4);
  const uint32_t directory_disk = Get16(bytes, *end + 6);
  const uint32_t count_here = Get16(bytes, *end + 8);
  const uint32_t count = Get16(bytes, *end + 10);
  const uint64_t directory_size = Get32(bytes, *end + 12);
  const uint64_t directory_offset = Get32(bytes, *end + 16);
  if (disk != 0 || directory_disk != 0 || count_here != count || count == 0xFFFF ||
      directory_size == 0xFFFFFFFF || directory_offset == 0xFFFFFFFF) {
    return std::nullopt;
  }
  if (directory_offset > *end || directory_size != *end - directory_offset) return std::nullopt;
  if (count > directory_size / kDirectoryHeaderSize) return std::nullopt;

  std::vector<ZipEntry> entries;
  entries.reserve(count);
  size_t at = static_cast<size_t>(directory_offset);
  for (uint32_t i = 0; i < count; ++i) {
    if (*end - at < kDirectoryHeaderSize || Get32(bytes, at) != kDirectoryHeader) {
      return std::nullopt;
    }
    const uint64_t compressed = Get32(bytes, at + 20);
    const uint64_t size = Get32(bytes, at + 24);
    const size_t name_length = Get16(bytes, at + 28);
    const size_t rest = name_length + Get16(bytes, at + 30) + Get16(bytes, at + 32);
    const uint64_t local = Get32(bytes, at + 42);
    if (compressed == 0xFFFFFFFF || size == 0xFFFFFFFF || local == 0xFFFFFFFF) return std::nullopt;
    if (Get16(bytes, at + 34) != 0) return std::nullopt;
    if (*end - at - kDirectoryHeaderSize < rest) return std::nullopt;
    if (!LocalEntryFits(bytes, local, compressed, directory_offset)) return std::nullopt;
    entries.push_back({std::string(bytes.substr(at + kDirectoryHeaderSize, name_length)), size,
                       Get32(bytes, at + 16)});
    at += kDirectoryHeaderSize + rest;
  }
  if (at != *end) return std::nullopt;
  return entries;
}

}  // namespace

std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view bytes) {
  for (const size_t end : FindEndRecords(bytes)) {
    std::optional<std::vector<ZipEntry>> entries = ReadDirectoryBefore(bytes, &end);
    if (entries) return entries;
  }
  return std::nullopt;
}

}  // namespace quillox
