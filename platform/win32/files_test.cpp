#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(HasDirectoryPart, TakesBackslashesAndColons) {
  const struct {
    const char* path;
    bool want;
  } kCases[] = {
      {"quillox.log", false},  {"logs\\quillox.log", true}, {"C:quillox.log", true},
      {"\\quillox.log", true}, {"logs/quillox.log", false}, {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, HasDirectoryPart(c.path));
  }
}

TEST(ShortPathForm, NamesTheSameDirectoryOrIsThePathAsItStands) {
  testing::TempDir dir;
  const std::string long_name = dir / "Long Filebox 2.463.52.0";
  std::filesystem::create_directory(long_name);
  const std::string short_name = ShortPathForm(long_name);
  EXPECT_EQ(std::string::npos, short_name.find(' ')) << short_name;
  EXPECT_TRUE(std::filesystem::equivalent(long_name, short_name)) << short_name;
  // A filebox that could not be created has no short form.
  EXPECT_EQ(dir / "missing", ShortPathForm(dir / "missing"));
  EXPECT_EQ("", ShortPathForm(""));
}

TEST(ProgramDirectory, IsAWindowsPathEndingWithABackslash) {
  const std::string dir = ProgramDirectory();
  ASSERT_GE(dir.size(), 3u);
  EXPECT_EQ(':', dir[1]);
  EXPECT_EQ('\\', dir.back());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
}

}  // namespace
}  // namespace quillox
