#include "publish/zip_directory.h"

#include <gtest/gtest.h>

#include "tests/support/zip_writer.h"

namespace quillox {
namespace {

using testing::MakeZip;

TEST(Crc32, IsTheOneOfZip) {
  EXPECT_EQ(0u, Crc32(""));
  EXPECT_EQ(0xCBF43926u, Crc32("123456789"));
  EXPECT_EQ(0xCBF43926u, Crc32("6789", Crc32("12345")));
  EXPECT_EQ(testing::TestCrc32(std::string(1000, '\xff')), Crc32(std::string(1000, '\xff')));
  EXPECT_EQ(0x414FA339u, Crc32("The quick brown fox jumps over the lazy dog"));
  // Eight bytes a step and the rest one by one: every length, every split, every alignment.
  std::string bytes;
  for (int i = 0; i < 64; ++i) bytes += static_cast<char>(i * 37 + 11);
  for (size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const std::string part = bytes.substr(0, length);
    const uint32_t want = testing::TestCrc32(part);
    EXPECT_EQ(want, Crc32(part));
    for (size_t split = 0; split <= length; split += 3) {
      EXPECT_EQ(want, Crc32(part.substr(split), Crc32(part.substr(0, split))));
    }
    EXPECT_EQ(testing::TestCrc32(bytes.substr(1, length ? length - 1 : 0)),
              Crc32(std::string_view(bytes).substr(1, length ? length - 1 : 0)));
  }
}

TEST(ReadZipDirectory, ReadsWholeFiles) {
  const std::string two =
      MakeZip({{"0000aaaa.pkt", "first"}, {"dir/0000bbbb.pkt", std::string(300, 'b')}});
  const auto entries = ReadZipDirectory(two);
  ASSERT_TRUE(entries);
  ASSERT_EQ(2u, entries->size());
  EXPECT_EQ("0000aaaa.pkt", (*entries)[0].name);
  EXPECT_EQ(5u, (*entries)[0].size);
  EXPECT_EQ(Crc32("first"), (*entries)[0].crc);
  EXPECT_EQ("dir/0000bbbb.pkt", (*entries)[1].name);
  EXPECT_EQ(300u, (*entries)[1].size);

  const auto empty = ReadZipDirectory(MakeZip({}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const auto commented = ReadZipDirectory(MakeZip({{"a", "b"}}, std::string(70000 % 65536, 'c')));
  ASSERT_TRUE(commented);
  EXPECT_EQ(1u, commented->size());
  // A comment that holds an end record of its own does not mislead the search.
  const std::string inner = MakeZip({});
  const auto tricked = ReadZipDirectory(MakeZip({{"a", "b"}}, inner));
  ASSERT_TRUE(tricked);
  EXPECT_EQ(1u, tricked->size());
}

// Memory that counts the bytes read from it.
class CountedBytes : public MemoryBytes {
 public:
  using MemoryBytes::MemoryBytes;
  bool ReadAt(uint64_t offset, size_t size, std::string* bytes) const override {
    read += size;
    return MemoryBytes::ReadAt(offset, size, bytes);
  }
  mutable uint64_t read = 0;
};

TEST(ReadZipDirectory, ReadsASmallDirectoryOnceAndALargeOneInWindows) {
  for (const int count : {3, 2000}) {
    SCOPED_TRACE(count);
    std::vector<testing::ZipFile> files;
    for (int i = 0; i < count; ++i) {
      files.push_back({"mail/for/a/link/far/away/" + std::to_string(100000 + i) + ".pkt", "x"});
    }
    const std::string zip = MakeZip(files);
    const CountedBytes bytes(zip);
    std::vector<std::string> names;
    uint64_t directory_offset = 0;
    ASSERT_TRUE(ReadZipDirectory(
        bytes, [&names](const ZipEntry& entry) { names.push_back(entry.name); },
        &directory_offset));
    ASSERT_EQ(files.size(), names.size());
    EXPECT_EQ(files.front().name, names.front());
    EXPECT_EQ(files.back().name, names.back());
    const uint64_t directory = zip.size() - 22 - directory_offset;
    if (directory <= 65536) {
      EXPECT_GE(bytes.read, directory);
      EXPECT_LT(bytes.read, 2 * directory);
    } else {
      EXPECT_GE(bytes.read, 2 * directory);
    }
  }
}

std::string Patched(std::string bytes, size_t at, const std::string& with) {
  return bytes.replace(at, with.size(), with);
}

TEST(ReadZipDirectory, RefusesWhatIsNoWholeFile) {
  const std::string zip = MakeZip({{"0000aaaa.pkt", "first"}, {"0000bbbb.pkt", "second"}});
  const size_t end = zip.size() - 22;
  const size_t directory = zip.find("PK\x01\x02");
  const struct {
    const char* label;
    std::string bytes;
  } kCases[] = {
      {"nothing", ""},
      {"short", zip.substr(0, 21)},
      {"cut in the directory", zip.substr(0, end - 3) + zip.substr(end)},
      {"cut at the end", zip.substr(0, zip.size() - 1)},
      {"trailing bytes", zip + "x"},
      {"no end record", zip.substr(0, end)},
      {"half written, as an archiver leaves it", zip.substr(0, directory)},
      {"count too high", Patched(zip, end + 8, std::string("\x03\x00\x03\x00", 4))},
      {"count too low", Patched(zip, end + 8, std::string("\x01\x00\x01\x00", 4))},
      {"counts differ", Patched(zip, end + 8, std::string("\x02\x00\x01\x00", 4))},
      {"another disk", Patched(zip, end + 4, std::string("\x01\x00", 2))},
      {"directory offset past the end", Patched(zip, end + 16, "\xff\xff\xff\x7f")},
      {"directory size past the end", Patched(zip, end + 12, "\xff\xff\xff\x7f")},
      {"zip64 marker in the end record", Patched(zip, end + 16, "\xff\xff\xff\xff")},
      {"zip64 sizes in an entry", Patched(zip, directory + 24, "\xff\xff\xff\xff")},
      {"name past the directory", Patched(zip, directory + 28, "\xff\xff")},
      {"no directory header", Patched(zip, directory, "PK\x01\x03")},
      {"local header offset past the directory", Patched(zip, directory + 42, "\xff\xff\x00\x00")},
      {"no local header", Patched(zip, 0, "PK\x03\x05")},
      {"data past the directory", Patched(zip, directory + 20, "\xff\xff\x00\x00")},
      {"entry on another disk", Patched(zip, directory + 34, std::string("\x01\x00", 2))},
      {"comment length past the end", Patched(zip, end + 20, std::string("\x01\x00", 2))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(ReadZipDirectory(c.bytes));
  }
  // A ZIP64 locator before the end record.
  std::string zip64 = MakeZip({});
  zip64.insert(0, std::string("PK\x06\x07", 4) + std::string(16, '\0'));
  EXPECT_FALSE(ReadZipDirectory(zip64));
}

TEST(LooksLikeZip, TakesTheFirstBytes) {
  EXPECT_TRUE(LooksLikeZip(MakeZip({{"a", "b"}})));
  EXPECT_TRUE(LooksLikeZip(MakeZip({})));
  EXPECT_TRUE(LooksLikeZip(std::string("PK\x03\x04", 4)));
  EXPECT_FALSE(LooksLikeZip("PK"));
  EXPECT_FALSE(LooksLikeZip("Rar!\x1a\x07"));
  EXPECT_FALSE(LooksLikeZip(""));
}

}  // namespace
}  // namespace quillox
