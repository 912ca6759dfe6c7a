#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(FileboxLock, OneHolderAtATimeAndNothingLeftBehind) {
  TempDir dir;
  std::filesystem::create_directory(dir / "box");
  WriteFile(dir / "a.WE0", "");
  FileboxLock first;
  FileboxLock second;
  EXPECT_EQ(FileboxLock::kLocked, first.TryLock(dir / "box"));
  EXPECT_TRUE(first.held());
  // Another holder in this process counts as another run.
  EXPECT_EQ(FileboxLock::kBusy, second.TryLock(dir / "box"));
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_FALSE(first.held());
  EXPECT_EQ(FileboxLock::kLocked, second.TryLock(dir / "box"));
  second.Release();
  EXPECT_TRUE(Names(dir / "box").empty());
  EXPECT_EQ(FileboxLock::kNoLock, first.TryLock(dir / "missing"));
  EXPECT_EQ(FileboxLock::kNoLock, first.TryLock(dir / "a.WE0"));
  {
    FileboxLock scoped;
    EXPECT_EQ(FileboxLock::kLocked, scoped.TryLock(dir / "box"));
  }
  EXPECT_EQ(FileboxLock::kLocked, first.TryLock(dir / "box"));
}

TEST(ReadFileVersion, ChangesWithTheFileNotWithItsName) {
  TempDir dir;
  WriteFile(dir / "a.WE0", "bundle");
  const std::optional<FileVersion> version = ReadFileVersion(dir / "a.WE0");
  ASSERT_TRUE(version);
  EXPECT_EQ(6, version->size);
  EXPECT_EQ(version, ReadFileVersion(dir / "a.WE0"));
  ReadFile(dir / "a.WE0");
  EXPECT_EQ(version, ReadFileVersion(dir / "a.WE0"));
  std::filesystem::rename(dir / "a.WE0", dir / "b.WE0");
  EXPECT_EQ(version, ReadFileVersion(dir / "b.WE0"));
  EXPECT_FALSE(ReadFileVersion(dir / "a.WE0"));
  std::filesystem::copy_file(dir / "b.WE0", dir / "c.WE0");
  EXPECT_NE(version, ReadFileVersion(dir / "c.WE0"));
  WriteFile(dir / "b.WE0", "bundle and more");
  EXPECT_NE(version, ReadFileVersion(dir / "b.WE0"));
  EXPECT_FALSE(ReadFileVersion(dir.path()));
}

TEST(AdvanceWriteTime, MakesTheFileOnceAndMovesItsTimeOn) {
  TempDir dir;
  const std::string stamp = dir / ".quillox-stamp";
  std::vector<std::optional<int64_t>> seen;
  const auto next = [&seen](std::optional<int64_t> before) {
    seen.push_back(before);
    return before ? *before + 1 : int64_t{1800000000};
  };
  EXPECT_EQ(1800000000, RealFileSystem().AdvanceWriteTime(stamp, next));
  EXPECT_EQ(1800000001, RealFileSystem().AdvanceWriteTime(stamp, next));
  EXPECT_EQ(std::optional<int64_t>(1800000001), RealFileSystem().WriteTime(stamp));
  const std::vector<std::optional<int64_t>> want = {std::nullopt, 1800000000};
  EXPECT_EQ(want, seen);
  EXPECT_EQ("", ReadFile(stamp));
  // Nothing is made where a directory holds the name.
  std::filesystem::create_directory(dir / "box");
  seen.clear();
  EXPECT_EQ(1800000000, RealFileSystem().AdvanceWriteTime(dir / "box", next));
  EXPECT_EQ(std::vector<std::optional<int64_t>>{std::nullopt}, seen);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "box"));
}

TEST(ExchangeFiles, SwapsTwoNamesWhereTheSystemCan) {
  TempDir dir;
  WriteFile(dir / "a.WE0", "a");
  WriteFile(dir / "b.WE0", "b");
  FileSystem& file_system = RealFileSystem();
  EXPECT_FALSE(file_system.ExchangeFiles(dir / "a.WE0", dir / "missing.WE0"));
  EXPECT_EQ("a", ReadFile(dir / "a.WE0"));
  if (!file_system.ExchangeFiles(dir / "a.WE0", dir / "b.WE0")) {
    GTEST_SKIP() << "no swap on this system";
  }
  EXPECT_EQ("b", ReadFile(dir / "a.WE0"));
  EXPECT_EQ("a", ReadFile(dir / "b.WE0"));
}

}  // namespace
}  // namespace quillox
