#pragma once

// ZIP files for the tests, stored without compression, written apart from the
// product's reader so that the two cannot share a mistake.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillox::testing {

inline uint32_t TestCrc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

struct ZipFile {
  std::string name;
  std::string bytes;
};

inline void Put16(std::string* out, uint32_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8 & 0xFF));
}

inline void Put32(std::string* out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// A whole ZIP file of the files, in their order, with `comment` at its end.
inline std::string MakeZip(const std::vector<ZipFile>& files, const std::string& comment = "") {
  std::string out;
  std::string directory;
  for (const ZipFile& file : files) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = TestCrc32(file.bytes);
    const uint32_t size = static_cast<uint32_t>(file.bytes.size());
    Put32(&out, 0x04034b50);
    for (uint32_t value : {20u, 0u, 0u, 0u, 0x2921u}) Put16(&out, value);
    Put32(&out, crc);
    Put32(&out, size);
    Put32(&out, size);
    Put16(&out, static_cast<uint32_t>(file.name.size()));
    Put16(&out, 0);
    out += file.name + file.bytes;

    Put32(&directory, 0x02014b50);
    for (uint32_t value : {20u, 20u, 0u, 0u, 0u, 0x2921u}) Put16(&directory, value);
    Put32(&directory, crc);
    Put32(&directory, size);
    Put32(&directory, size);
    Put16(&directory, static_cast<uint32_t>(file.name.size()));
    for (int k = 0; k < 4; ++k) Put16(&directory, 0);  // extra, comment, disk, internal attributes
    Put32(&directory, 0);                              // external attributes
    Put32(&directory, offset);
    directory += file.name;
  }
  const uint32_t directory_offset = static_cast<uint32_t>(out.size());
  out += directory;
  Put32(&out, 0x06054b50);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint32_t>(files.size()));
  Put16(&out, static_cast<uint32_t>(files.size()));
  Put32(&out, static_cast<uint32_t>(directory.size()));
  Put32(&out, directory_offset);
  Put16(&out, static_cast<uint32_t>(comment.size()));
  return out + comment;
}

}  // namespace quillox::testing
