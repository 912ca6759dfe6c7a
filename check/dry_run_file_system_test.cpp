#include "check/dry_run_file_system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/file_tree.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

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
  EXPECT_TRUE(Names(dry, dir / "new").empty());
  EXPECT_EQ(FileStatus::kAbsent, dry.StatFile(dir / "new/x.WE0").kind);

  EXPECT_TRUE(dry.AppendToFile(dir / "deleted.log", "line\r\n"));
  EXPECT_EQ(std::vector<std::string>({dir / "deleted.log", "line\r\n"}), dry.appended());
  EXPECT_EQ(std::vector<std::string>({dir / "box/a.WE0"}), dry.removed());
  EXPECT_EQ(before, testing::FileTree(dir.path()));
}

TEST(DryRunFileSystem, RecordsMovesAndCopiesWhereTheSystemWouldMakeThem) {
  TempDir dir;
  WriteFile(dir / "a.WE0", "aaa");
  WriteFile(dir / "b.WE0", "bb");
  const auto before = testing::FileTree(dir.path());
  DryRunFileSystem dry(RealFileSystem());
  EXPECT_FALSE(dry.RenameNoReplace(dir / "a.WE0", dir / "b.WE0"));
  EXPECT_FALSE(dry.CopyFile(dir / "a.WE0", dir / "b.WE0"));
  EXPECT_FALSE(dry.RenameNoReplace(dir / "missing.WE0", dir / "c.WE0"));
  EXPECT_TRUE(dry.CopyFile(dir / "a.WE0", dir / ".copy.WE0"));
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
