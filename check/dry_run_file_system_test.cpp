#include "check/dry_run_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/file_tree.h"
#include "tests/support/immutable_file.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::Exists;
using testing::NativePath;
using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> Names(FileSystem& file_system, const std::string& dir) {
  std::vector<std::string> names;
  file_system.ListFiles(
      dir, [](std::string_view) { return true; },
      [&names](const FileInfo& file) { names.push_back(file.name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<FileInfo> Listing(FileSystem& file_system, const std::string& dir) {
  std::vector<FileInfo> listed;
  file_system.ListFiles(
      dir, [](std::string_view) { return true; },
      [&listed](const FileInfo& file) { listed.push_back(file); });
  std::sort(listed.begin(), listed.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  return listed;
}

TEST(DryRunFileSystem, ShowsWhatARunWouldChangeAndChangesNothing) {
  TempDir dir;
  std::filesystem::create_directory(dir / "box");
  WriteFile(dir / "box/a.WE0", "aaa");
  WriteFile(dir / "box/b.WE0", "bb");
  const auto before = testing::FileTree(dir.path());
  DryRunFileSystem dry(RealFileSystem());

  EXPECT_TRUE(dry.RemoveFile(dir / "box/a.WE0"));
  EXPECT_EQ(std::vector<std::string>({"b.WE0"}), Names(dry, dir / "box" + NativePath("/")));
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "box/a.WE0").kind);
  EXPECT_EQ(2, dry.StatFile(dir / "box/b.WE0").size);

  // A directory is made where the system would make one: nothing there, its parent there.
  EXPECT_FALSE(dry.MakeDirectory(dir / "box"));
  EXPECT_FALSE(dry.MakeDirectory(dir / "box/b.WE0"));
  EXPECT_FALSE(dry.MakeDirectory(dir / "missing/new"));
  EXPECT_TRUE(dry.MakeDirectory(dir / "new"));
  EXPECT_FALSE(dry.MakeDirectory(dir / "new")) << "made twice";
  EXPECT_TRUE(Names(dry, dir / "new").empty());
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "new/x.WE0").kind);
  // In a directory made here, as a busy flag's zone and point directories are.
  EXPECT_TRUE(dry.MakeDirectory(dir / "new/deeper"));
  EXPECT_TRUE(dry.IsCreated(dir / "new/deeper"));
  EXPECT_FALSE(dry.IsCreated(dir / "box"));
  EXPECT_TRUE(dry.CreateNewFile(dir / "new/deeper/flag.bsy", "1\n"));
  EXPECT_EQ(FileStatus::kRegular, dry.StatFile(dir / "new/deeper/flag.bsy").kind);

  EXPECT_TRUE(dry.AppendToFile(dir / "deleted.log", "line\r\n"));
  EXPECT_EQ(std::vector<std::string>({dir / "deleted.log", "line\r\n"}), dry.appended());
  EXPECT_EQ(std::vector<std::string>({dir / "box/a.WE0"}), dry.removed());
  EXPECT_EQ(before, testing::FileTree(dir.path()));
}

// The run's removal fails on a file the system keeps; the dry run must not
// record it as done, or it foretells a letter the run cannot take.
TEST(DryRunFileSystem, RemovesOnlyWhatTheSystemWouldRemove) {
  TempDir dir;
  WriteFile(dir / "kept.WE0", "k");
  WriteFile(dir / "gone.WE0", "g");
  const testing::ImmutableFile immutable(dir / "kept.WE0");
  ASSERT_TRUE(immutable.locked());
  DryRunFileSystem dry(RealFileSystem());
  EXPECT_FALSE(dry.RemoveFile(dir / "kept.WE0"));
  EXPECT_TRUE(dry.RemoveFile(dir / "gone.WE0"));
  EXPECT_FALSE(dry.RemoveFile(dir / "gone.WE0")) << "removed twice";
  EXPECT_FALSE(dry.RemoveFile(dir / "missing.WE0"));
  EXPECT_EQ(std::vector<std::string>({dir / "gone.WE0"}), dry.removed());
  EXPECT_EQ(std::vector<std::string>({"kept.WE0"}), Names(dry, dir.path()));
}

// Nothing is made in a directory that the system would refuse it in: a busy
// flag, a log, a directory.
TEST(DryRunFileSystem, CreatesNothingInADirectoryItCannotWrite) {
  if (!testing::kPosix) GTEST_SKIP() << "a read-only Windows directory takes new files";
  TempDir dir;
  std::filesystem::create_directory(dir / "kept");
  const testing::ImmutableFile immutable(dir / "kept");
  ASSERT_TRUE(immutable.locked());
  DryRunFileSystem dry(RealFileSystem());
  EXPECT_FALSE(dry.CreateNewFile(dir / "kept/01cf0034.bsy", "1\n"));
  EXPECT_FALSE(dry.AppendToFile(dir / "kept/deleted.log", "line\r\n"));
  EXPECT_FALSE(dry.MakeDirectory(dir / "kept/box"));
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "kept/01cf0034.bsy").kind);
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "kept/deleted.log").kind);
  EXPECT_TRUE(dry.appended().empty());
  EXPECT_TRUE(dry.CreateNewFile(dir / "01cf0034.bsy", "1\n"));
}

// A link whose target is removed dangles: the listing passes over it, and its
// name is still taken.
TEST(DryRunFileSystem, ALinkToARemovedFileDangles) {
  if (!testing::kPosix) GTEST_SKIP() << "symbolic links";
  TempDir dir;
  WriteFile(dir / "target.WE0", "tt");
  std::filesystem::create_symlink("target.WE0", dir / "link.WE0");
  std::filesystem::create_symlink("link.WE0", dir / "chain.WE0");
  DryRunFileSystem dry(RealFileSystem());
  // A link is never a bundle to write through, whatever it leads to.
  EXPECT_EQ(FileStatus::kOther, dry.StatFile(dir / "chain.WE0").kind);
  EXPECT_TRUE(dry.RemoveFile(dir / "target.WE0"));
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "target.WE0").kind);
  EXPECT_EQ(FileStatus::kOther, dry.StatFile(dir / "link.WE0").kind);
  EXPECT_EQ(FileStatus::kOther, dry.StatFile(dir / "chain.WE0").kind);
  EXPECT_TRUE(Names(dry, dir.path()).empty());
  // Removing a link leaves its target.
  DryRunFileSystem other(RealFileSystem());
  EXPECT_TRUE(other.RemoveFile(dir / "link.WE0"));
  EXPECT_EQ(FileStatus::kRegular, other.StatFile(dir / "target.WE0").kind);
  EXPECT_EQ(FileStatus::kOther, other.StatFile(dir / "chain.WE0").kind);
  EXPECT_EQ(std::vector<std::string>({"target.WE0"}), Names(other, dir.path()));
}

// A log that a run appends to is there from the first append on, grown and
// written now, for the listing and the letter walk alike.
TEST(DryRunFileSystem, AFileAppendedToIsThere) {
  TempDir dir;
  WriteFile(dir / "old.MO0", "12345");
  testing::SetLastWriteTime(dir / "old.MO0", "2000-01-01 10:00:00");
  DryRunFileSystem dry(RealFileSystem());
  EXPECT_TRUE(dry.AppendToFile(dir / "old.MO0", "678"));
  EXPECT_TRUE(dry.AppendToFile(dir / "new.MO0", "ab"));
  EXPECT_EQ(8, dry.StatFile(dir / "old.MO0").size);
  EXPECT_EQ(FileStatus::kRegular, dry.StatFile(dir / "new.MO0").kind);
  EXPECT_EQ(2, dry.StatFile(dir / "new.MO0").size);
  std::vector<FileInfo> listed = Listing(dry, dir.path());
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("new.MO0", listed[0].name);
  EXPECT_EQ("old.MO0", listed[1].name);
  EXPECT_EQ(8, listed[1].size);
  EXPECT_EQ(CurrentLocalTime().year, listed[1].last_write.year) << "an append writes the file now";
  EXPECT_FALSE(Exists(dir / "new.MO0"));

  // The run opens its log at the start, creating it empty, and leaves an old one's time alone.
  DryRunFileSystem opened(RealFileSystem());
  EXPECT_TRUE(opened.AppendToFile(dir / "old.MO0", ""));
  EXPECT_TRUE(opened.AppendToFile(dir / "log.MO0", ""));
  EXPECT_EQ(0, opened.StatFile(dir / "log.MO0").size);
  EXPECT_EQ(FileStatus::kRegular, opened.StatFile(dir / "log.MO0").kind);
  listed = Listing(opened, dir.path());
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("log.MO0", listed[0].name);
  EXPECT_EQ(2000, listed[1].last_write.year);
  EXPECT_EQ(5, listed[1].size);
}

TEST(DryRunFileSystem, RecordsMovesAndCopiesWhereTheSystemWouldMakeThem) {
  TempDir dir;
  WriteFile(dir / "a.WE0", "aaa");
  WriteFile(dir / "b.WE0", "bb");
  const auto before = testing::FileTree(dir.path());
  DryRunFileSystem dry(RealFileSystem());
  HeldFile a;
  ASSERT_EQ(HeldFile::kOpened, a.Open(dir / "a.WE0"));
  EXPECT_FALSE(dry.RenameNoReplace(dir / "a.WE0", dir / "b.WE0"));
  EXPECT_EQ(CopyResult::kFailed, dry.CopyFile(a, dir / "b.WE0"));
  EXPECT_FALSE(dry.RenameNoReplace(dir / "missing.WE0", dir / "c.WE0"));
  EXPECT_EQ(CopyResult::kCopied, dry.CopyFile(a, dir / ".copy.WE0"));
  EXPECT_TRUE(dry.RenameNoReplace(dir / "a.WE0", dir / "c.WE0"));
  EXPECT_TRUE(dry.ReplaceFile(dir / "b.WE0", dir / "a.WE0"));
  EXPECT_FALSE(dry.ExchangeFiles(dir / "b.WE0", dir / "missing.WE0"));
  EXPECT_TRUE(dry.ExchangeFiles(dir / "a.WE0", dir / "b.WE0"));
  EXPECT_EQ(std::vector<std::string>({dir / "a.WE0", dir / ".copy.WE0", dir / "a.WE0",
                                      dir / "c.WE0", dir / "b.WE0", dir / "a.WE0", dir / "a.WE0",
                                      dir / "b.WE0", dir / "b.WE0", dir / "a.WE0"}),
            dry.moved());
  EXPECT_EQ(before, testing::FileTree(dir.path()));
}

}  // namespace
}  // namespace quillox
