#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillox {

// The CRC-32 of ZIP (IEEE 802.3), carried on from `crc` for the next bytes;
// 0 to begin.
uint32_t Crc32(std::string_view bytes, uint32_t crc = 0);

// A file's bytes, read where they are wanted: a check reads the end of a
// bundle, never all of it.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual uint64_t Size() const = 0;
  // Exactly `size` bytes from `offset` into `bytes`; false where they cannot
  // all be read.
  virtual bool ReadAt(uint64_t offset, size_t size, std::string* bytes) const = 0;
};

// Bytes that are already in memory.
class MemoryBytes : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(uint64_t offset, size_t size, std::string* bytes) const override;

 private:
  std::string_view bytes_;
};

struct ZipEntry {
  std::string name;   // as stored, directories included
  uint64_t size = 0;  // uncompressed
  uint32_t crc = 0;
  uint64_t compressed = 0;
  uint64_t local_offset = 0;  // of its local header
};

// True for bytes that begin as a ZIP file does (a local header, or the end
// record of an empty one).
bool LooksLikeZip(std::string_view first_bytes);
bool LooksLikeZip(const ByteSource& file);

// Hands `consume` the entries of a ZIP file's central directory, in its
// order, once the whole directory has been read and found sound; memory stays
// the same whatever the file's size. False, with nothing handed on, for a file
// that is no whole ZIP file of one disk: no end record that ends it, a
// directory or an entry's data outside it, a count that does not match. ZIP64
// files are refused as unreadable. Only the end of the file is read; whether
// an entry's local header is where the directory says is LocalHeaderFits's to
// tell, for the entries a caller relies on.
bool ReadZipDirectory(const ByteSource& file, const std::function<void(const ZipEntry&)>& consume,
                      uint64_t* directory_offset = nullptr);

// The entries of a ZIP file in memory, every local header checked too;
// nothing where ReadZipDirectory or a LocalHeaderFits would say false.
std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view bytes);

// True when the entry's local header stands where the directory says, with
// its data before the directory at `directory_offset`.
bool LocalHeaderFits(const ByteSource& file, const ZipEntry& entry, uint64_t directory_offset);

}  // namespace quillox
