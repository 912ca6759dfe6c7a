#include "filebox/make_filebox.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::TempDir;

TEST(MakeFilebox, MakesItsLevelOrEveryMissingOne) {
  const struct {
    const char* label;
    const char* existing;  // a directory there before, "" for none
    const char* file;      // a file there before, "" for none
    const char* filebox;
    bool made;
  } kCases[] = {
      {"its own level", "boxes", "", "boxes/2.463.52.0", true},
      {"there already", "boxes/2.463.52.0", "", "boxes/2.463.52.0", false},
      {"two levels missing", "", "", "boxes/2.463.52.0", true},
      {"three levels missing", "", "", "spool/boxes/2.463.52.0", true},
      {"a file where a level would be", "", "spool", "spool/boxes/2.463.52.0", false},
      {"a file at its name", "boxes", "boxes/2.463.52.0", "boxes/2.463.52.0", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    if (*c.existing) std::filesystem::create_directories(dir / c.existing);
    if (*c.file) testing::WriteFile(dir / c.file, "x");
    EXPECT_EQ(c.made, MakeFilebox(RealFileSystem(), testing::NativePath(dir / c.filebox)));
    EXPECT_EQ(c.made || std::string(c.existing) == c.filebox,
              std::filesystem::is_directory(dir / c.filebox));
  }
}

}  // namespace
}  // namespace quillox
