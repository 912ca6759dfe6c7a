/*
 * Checks NearestExistingDirectory against a temporary tree that holds the directory a/b and the
 * file a/file, then against two paths outside it.
 */
#include "check/missing_levels.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::NativePath;

TEST(NearestExistingDirectory, IsTheLowestLevelThatExistsAboveThePath) {
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "a/b");
  testing::WriteFile(dir / "a/file", "");
  const struct {
    const char* path;
    const char* want;
  } kCases[] = {
      {"a/b/c", "a/b/"},
      {"a/b/c/d/e", "a/b/"},
      {"a/b/c/", "a/b/"},
      {"a/b", "a/"},
      {"a/x/y/z", "a/"},
      {"a/file/y", "a/"},  // a file is no directory to make levels in
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(dir / c.want, NearestExistingDirectory(dir / c.path));
  }
  // A bare name has no directory part, so the answer is empty, not the current directory.
  EXPECT_EQ("", NearestExistingDirectory("relative"));
  // The walk climbs past the missing level and stops at the root.
  EXPECT_EQ(NativePath("/"), NearestExistingDirectory(NativePath("/no-such-directory-here/x")));
}

}  // namespace
}  // namespace quillox
