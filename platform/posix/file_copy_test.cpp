/*
 * Runs CopyContents on real files with its faster ways switched off in turn, and compares bytes,
 * size and, where it can be told, the space taken. The source files have holes, so both the
 * copying of data and the skipping of gaps are covered. Each pass makes its target anew and
 * removes it at the end, because CopyContents wants an empty output.
 */
#include "platform/posix/file_copy.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

// A file of data, a hole of a MiB, data again, and a hole at its end.
off_t WriteSparse(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string data(70000, 'd');
  EXPECT_EQ(static_cast<ssize_t>(data.size()), pwrite(fd, data.data(), data.size(), 0));
  // Data fills 0 to 70000 and 1048576 to 1118576; ftruncate then extends the file to 3145733 bytes
  // without writing, which makes the hole at the end.
  EXPECT_EQ(static_cast<ssize_t>(data.size()), pwrite(fd, data.data(), data.size(), 1 << 20));
  const off_t size = (3 << 20) + 5;
  EXPECT_EQ(0, ftruncate(fd, size));
  close(fd);
  return size;
}

TEST(CopyContents, EveryWayCopiesTheBytesAndKeepsTheHoles) {
  const struct {
    const char* label;
    CopyWays ways;
  } kCases[] = {
      {"the fastest way the system has", {true, true}},
      {"no clone", {false, true}},
      {"through a buffer only", {false, false}},
  };
  testing::TempDir dir;
  const std::string from = dir / "bundle";
  const off_t size = WriteSparse(from);
  struct stat source;
  ASSERT_EQ(0, stat(from.c_str(), &source));
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::string to = dir / "copy";
    const int in = open(from.c_str(), O_RDONLY);
    // O_EXCL fails if the copy of an earlier pass is still there, so the unlink below is needed.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    EXPECT_EQ(0, CopyContents(in, out, size, c.ways));
    close(in);
    close(out);
    EXPECT_EQ(testing::ReadFile(from), testing::ReadFile(to));
    struct stat copy;
    ASSERT_EQ(0, stat(to.c_str(), &copy));
    EXPECT_EQ(size, copy.st_size);
    // Where the file system keeps the holes of the original, the copy has them too.
    if (source.st_blocks * 512 < size) {
      // st_blocks counts units of 512 bytes, so the copy may take up to 8 KiB more than the
      // source.
      EXPECT_LE(copy.st_blocks, source.st_blocks + 16);
    }
    unlink(to.c_str());
  }
}

TEST(CopyContents, AnEmptyFileAndOneThatIsAllHole) {
  testing::TempDir dir;
  // Neither size has data to copy: 0 never enters the copy loop, and for the MiB of hole the final
  // ftruncate can set the size by itself.
  for (const off_t size : {off_t{0}, off_t{1} << 20}) {
    SCOPED_TRACE(size);
    const std::string from = dir / "bundle";
    const int made = open(from.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(0, ftruncate(made, size));
    close(made);
    for (const bool fast : {true, false}) {
      const std::string to = dir / "copy";
      const int in = open(from.c_str(), O_RDONLY);
      const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      EXPECT_EQ(0, CopyContents(in, out, size, {fast, fast}));
      close(in);
      close(out);
      EXPECT_EQ(testing::ReadFile(from), testing::ReadFile(to));
      unlink(to.c_str());
    }
  }
}

}  // namespace
}  // namespace quillox
