#include "publish/zip_directory.h"

#include <algorithm>
#include <array>

namespace quillox {
namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kDirectoryHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kDirectoryHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kZip64LocatorSize = 20;

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Eight tables, so that the CRC takes eight bytes a step: table k gives the
// CRC of a byte followed by k zero bytes. Made as the program is compiled: a
// run packing one small packet would spend more making them than using them.
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t k = 1; k < 8; ++k) {
      tables[k][n] = tables[0][tables[k - 1][n] & 0xFF] ^ (tables[k - 1][n] >> 8);
    }
  }
  return tables;
}

uint32_t Byte(std::string_view bytes, size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Callers check that the bytes are there.
uint32_t Get16(std::string_view bytes, size_t at) {
  return Byte(bytes, at) | Byte(bytes, at + 1) << 8;
}

uint32_t Get32(std::string_view bytes, size_t at) {
  return Get16(bytes, at) | Get16(bytes, at + 2) << 16;
}

// A comment may hold what looks like an end record; a few are tried, from the
// end backwards, and no more, so that no file makes the search long.
constexpr int kEndRecordsTried = 8;

// What an end record says of its directory, with offsets in the whole file.
struct EndRecord {
  uint64_t at = 0;  // the record's own offset
  uint64_t directory_offset = 0;
  uint64_t directory_size = 0;
  uint32_t count = 0;
};

// The end record at `at` in `tail`, which begins at `tail_start` in the file,
// where it is one whose comment ends the file and whose directory would lie
// just before it.
std::optional<EndRecord> EndRecordAt(const std::string& tail, uint64_t tail_start, size_t at) {
  if (Get32(tail, at) != kEndRecord || at + kEndSize + Get16(tail, at + 20) != tail.size()) {
    return std::nullopt;
  }
  const bool zip64 = at >= kZip64LocatorSize && Get32(tail, at - kZip64LocatorSize) == kZip64Locator;
  const uint32_t disk = Get16(tail, at + 4);
  const uint32_t directory_disk = Get16(tail, at + 6);
  const uint32_t count_here = Get16(tail, at + 8);
  const EndRecord record{tail_start + at, Get32(tail, at + 16), Get32(tail, at + 12),
                         Get16(tail, at + 10)};
  if (zip64 || disk != 0 || directory_disk != 0 || count_here != record.count ||
      record.count == 0xFFFF || record.directory_size == 0xFFFFFFFF ||
      record.directory_offset == 0xFFFFFFFF || record.directory_offset > record.at ||
      record.directory_size != record.at - record.directory_offset ||
      record.count > record.directory_size / kDirectoryHeaderSize) {
    return std::nullopt;
  }
  return record;
}

// Hands `take` the end records whose comment ends the file, from the last one
// back, until it takes one. The record of a file without a comment, as
// archivers write them, is looked for first at the very end, in a read of its
// own; only where that is none is the end searched as far as a comment may
// reach.
bool FindEndRecord(const ByteSource& file, const std::function<bool(const EndRecord&)>& take) {
  const uint64_t size = file.Size();
  if (size < kEndSize) return false;
  std::string tail;
  // The record, and the ZIP64 locator before it.
  const uint64_t short_size = std::min<uint64_t>(size, kEndSize + kZip64LocatorSize);
  if (!file.ReadAt(size - short_size, static_cast<size_t>(short_size), &tail)) return false;
  const std::optional<EndRecord> last = EndRecordAt(tail, size - short_size, tail.size() - kEndSize);
  if (last && take(*last)) return true;

  const uint64_t tail_size = std::min<uint64_t>(size, kEndSize + kMaxComment + kZip64LocatorSize);
  const uint64_t tail_start = size - tail_size;
  if (!file.ReadAt(tail_start, static_cast<size_t>(tail_size), &tail)) return false;
  const size_t lowest =
      tail.size() - kEndSize > kMaxComment ? tail.size() - kEndSize - kMaxComment : 0;
  int tried = last ? 1 : 0;
  // The last position was tried already.
  for (size_t at = tail.size() - kEndSize; at-- > lowest && tried < kEndRecordsTried;) {
    const std::optional<EndRecord> record = EndRecordAt(tail, tail_start, at);
    if (!record) continue;
    ++tried;
    if (take(*record)) return true;
  }
  return false;
}

// Reads a stretch of the file front to back through a bounded window.
class Cursor {
 public:
  Cursor(const ByteSource& file, uint64_t start, uint64_t end)
      : file_(file), start_(start), next_(start), end_(end) {}

  // Back to the start: from the window where it still holds the whole
  // stretch, from the file otherwise.
  void Rewind() {
    if (!dropped_) {
      at_ = 0;
      return;
    }
    window_.clear();
    at_ = 0;
    next_ = start_;
    dropped_ = false;
  }

  // True when `size` more bytes are in the window, from view()'s start.
  bool Ensure(size_t size) {
    if (window_.size() - at_ >= size) return true;
    if (end_ - next_ < size - (window_.size() - at_)) return false;
    dropped_ = dropped_ || at_ > 0;
    window_.erase(0, at_);
    at_ = 0;
    const size_t wanted =
        static_cast<size_t>(std::min<uint64_t>(end_ - next_, std::max(kChunk, size)));
    std::string more;
    if (!file_.ReadAt(next_, wanted, &more)) return false;
    next_ += wanted;
    window_ += more;
    return window_.size() >= size;
  }
  std::string_view view() const { return std::string_view(window_).substr(at_); }
  void Skip(size_t size) { at_ += size; }
  bool AtEnd() const { return at_ == window_.size() && next_ == end_; }

 private:
  static constexpr size_t kChunk = 65536;
  const ByteSource& file_;
  const uint64_t start_;
  uint64_t next_;
  const uint64_t end_;
  std::string window_;
  size_t at_ = 0;
  bool dropped_ = false;  // whether the window let go of bytes before at_
};

// Goes through the directory of `end`; false where it is not sound.
bool ScanDirectory(Cursor& cursor, const EndRecord& end,
                   const std::function<void(const ZipEntry&)>& consume) {
  ZipEntry entry;
  for (uint32_t i = 0; i < end.count; ++i) {
    if (!cursor.Ensure(kDirectoryHeaderSize)) return false;
    std::string_view header = cursor.view();
    if (Get32(header, 0) != kDirectoryHeader || Get16(header, 34) != 0) return false;
    entry.compressed = Get32(header, 20);
    entry.size = Get32(header, 24);
    entry.crc = Get32(header, 16);
    entry.local_offset = Get32(header, 42);
    const size_t name_length = Get16(header, 28);
    const size_t rest = name_length + Get16(header, 30) + Get16(header, 32);
    if (entry.compressed == 0xFFFFFFFF || entry.size == 0xFFFFFFFF ||
        entry.local_offset == 0xFFFFFFFF) {
      return false;
    }
    // The entry's data lies before the directory.
    if (entry.local_offset > end.directory_offset ||
        end.directory_offset - entry.local_offset < kLocalHeaderSize ||
        entry.compressed > end.directory_offset - entry.local_offset - kLocalHeaderSize) {
      return false;
    }
    if (!cursor.Ensure(kDirectoryHeaderSize + rest)) return false;
    if (consume) {
      entry.name.assign(cursor.view().substr(kDirectoryHeaderSize, name_length));
      consume(entry);
    }
    cursor.Skip(kDirectoryHeaderSize + rest);
  }
  return cursor.AtEnd();
}

}  // namespace

uint32_t Crc32(std::string_view bytes, uint32_t crc) {
  static constexpr CrcTables kTables = MakeCrcTables();
  const auto& t = kTables;
  crc = ~crc;
  size_t at = 0;
  for (; bytes.size() - at >= 8; at += 8) {
    const uint32_t low = crc ^ Get32(bytes, at);
    const uint32_t high = Get32(bytes, at + 4);
    crc = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
  }
  for (; at < bytes.size(); ++at) crc = t[0][(crc ^ Byte(bytes, at)) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

bool MemoryBytes::ReadAt(uint64_t offset, size_t size, std::string* bytes) const {
  if (offset > bytes_.size() || bytes_.size() - offset < size) return false;
  bytes->assign(bytes_.substr(static_cast<size_t>(offset), size));
  return true;
}

bool LooksLikeZip(std::string_view first_bytes) {
  return first_bytes.size() >= 4 &&
         (Get32(first_bytes, 0) == kLocalHeader || Get32(first_bytes, 0) == kEndRecord);
}

bool LooksLikeZip(const ByteSource& file) {
  std::string first;
  return file.ReadAt(0, 4, &first) && LooksLikeZip(first);
}

bool ReadZipDirectory(const ByteSource& file, const std::function<void(const ZipEntry&)>& consume,
                      uint64_t* directory_offset) {
  return FindEndRecord(file, [&](const EndRecord& end) {
    // Looked through once before anything is handed on, so that a caller
    // never learns entries of a directory that turns out unsound; a small
    // one is read from the file once.
    Cursor cursor(file, end.directory_offset, end.at);
    if (!ScanDirectory(cursor, end, nullptr)) return false;
    cursor.Rewind();
    ScanDirectory(cursor, end, consume);
    if (directory_offset) *directory_offset = end.directory_offset;
    return true;
  });
}

std::optional<std::vector<ZipEntry>> ReadZipDirectory(std::string_view bytes) {
  const MemoryBytes file(bytes);
  std::vector<ZipEntry> entries;
  uint64_t directory_offset = 0;
  if (!ReadZipDirectory(
          file, [&entries](const ZipEntry& entry) { entries.push_back(entry); },
          &directory_offset)) {
    return std::nullopt;
  }
  for (const ZipEntry& entry : entries) {
    if (!LocalHeaderFits(file, entry, directory_offset)) return std::nullopt;
  }
  return entries;
}

bool LocalHeaderFits(const ByteSource& file, const ZipEntry& entry, uint64_t directory_offset) {
  const uint64_t offset = entry.local_offset;
  if (offset > directory_offset || directory_offset - offset < kLocalHeaderSize) return false;
  std::string header;
  if (!file.ReadAt(offset, kLocalHeaderSize, &header) || Get32(header, 0) != kLocalHeader) {
    return false;
  }
  const uint64_t length = kLocalHeaderSize + Get16(header, 26) + Get16(header, 28);
  return length <= directory_offset - offset &&
         entry.compressed <= directory_offset - offset - length;
}

}  // namespace quillox
