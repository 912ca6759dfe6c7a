#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/win32/win32_util.h"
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

TEST(IsAbsolutePath, TakesDrivesAndSharesWithEitherSlash) {
  const struct {
    const char* path;
    bool want;
  } kCases[] = {
      {"C:\\fido\\boxes", true}, {"Z:/fido/boxes", true}, {"\\\\server\\fido", true},
      {"//server/fido", true},   {"C:fido", false},       {"\\fido", false},
      {"/fido", false},          {"fido\\boxes", false},  {"", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.want, IsAbsolutePath(c.path));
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

TEST(ShortPathForm, HoldsAtMost254Characters) {
  testing::TempDir dir;
  // Directories whose names are short already, and a last one that is not:
  // the short form is as long as the directories make it.
  const std::string base = ShortPathForm(dir.path());
  std::filesystem::create_directory(dir / "Long filebox");
  const size_t short_last = ShortPathForm(dir / "Long filebox").size() - base.size() - 1;
  for (const size_t length : {254u, 255u}) {
    SCOPED_TRACE(length);
    std::string padded = base;
    size_t remaining = length - base.size() - 1 - short_last;
    ASSERT_GE(remaining, 2u);
    while (remaining > 0) {
      const size_t part = remaining == 10 ? 8 : std::min<size_t>(remaining, 9);
      padded += "\\" + std::string(part - 1, 'D');
      remaining -= part;
    }
    const std::string long_path = padded + "\\Long filebox";
    std::filesystem::create_directories(long_path);
    const std::string got = ShortPathForm(long_path);
    if (length == 254) {
      EXPECT_EQ(254u, got.size()) << got;
      EXPECT_TRUE(std::filesystem::equivalent(long_path, got)) << got;
    } else {
      EXPECT_EQ(long_path, got);
    }
  }
}

TEST(AnsiPathName, IsThePathItselfItsShortFormOrNothing) {
  // The Wine stage's ANSI code page, 1252, has no Cyrillic letters.
  ASSERT_EQ(1252u, GetACP());
  testing::TempDir dir;
  const std::filesystem::path ascii = dir.path();
  const std::filesystem::path cyrillic = ascii / std::filesystem::u8path("Почта");
  std::filesystem::create_directory(cyrillic);
  EXPECT_EQ(dir.path(), AnsiPathName(ascii.wstring()));
  const std::optional<std::string> short_form = AnsiPathName(cyrillic.wstring());
  ASSERT_TRUE(short_form);
  EXPECT_TRUE(std::filesystem::equivalent(cyrillic, *short_form)) << *short_form;
  // What does not exist has no short form.
  EXPECT_EQ(std::nullopt, AnsiPathName((cyrillic / std::filesystem::u8path("Входящие")).wstring()));
}

TEST(JudgeLogEntry, WritesNoLogThroughALinkAndTheRestThroughTheirFilter) {
  constexpr DWORD kReparse = FILE_ATTRIBUTE_REPARSE_POINT;
  constexpr DWORD kDirectory = FILE_ATTRIBUTE_DIRECTORY;
  const struct {
    const char* what;
    DWORD attributes;
    DWORD tag;
    LogEntry want;
  } kCases[] = {
      {"a file", FILE_ATTRIBUTE_ARCHIVE, 0, LogEntry::kFile},
      {"a file of no attributes", FILE_ATTRIBUTE_NORMAL, 0, LogEntry::kFile},
      {"a symbolic link", FILE_ATTRIBUTE_ARCHIVE | kReparse, IO_REPARSE_TAG_SYMLINK,
       LogEntry::kLink},
      {"a symbolic link to a directory", kDirectory | kReparse, IO_REPARSE_TAG_SYMLINK,
       LogEntry::kLink},
      {"a junction", kDirectory | kReparse, IO_REPARSE_TAG_MOUNT_POINT, LogEntry::kLink},
      {"a name surrogate of another program's", kReparse, 0x20000099, LogEntry::kLink},
      {"a reparse point that tells no tag", kReparse, 0, LogEntry::kLink},
      {"a deduplicated file", FILE_ATTRIBUTE_ARCHIVE | kReparse, 0x80000013,
       LogEntry::kThroughFilter},
      {"a cloud file's placeholder", FILE_ATTRIBUTE_ARCHIVE | kReparse, 0x9000001A,
       LogEntry::kThroughFilter},
      {"a directory", kDirectory, 0, LogEntry::kNotAFile},
      {"a device", FILE_ATTRIBUTE_DEVICE, 0, LogEntry::kNotAFile},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, JudgeLogEntry(c.attributes, c.tag));
  }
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
