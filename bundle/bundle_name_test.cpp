#include "bundle/bundle_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/immutable_file.h"
#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(BundleBaseName, EncodesDayAndAddress) {
  const struct {
    LocalTime date;
    LinkAddress address;
    const char* want;
  } kCases[] = {
      {{2000, 10, 18}, {2, 463, 52, 0}, "1241FFCC"},
      {{2000, 10, 18}, {2, 463, 52, 7}, "1240FFF9"},
      {{2000, 1, 1}, {2, 463, 52, 1}, "0010FFFF"},
      {{2000, 12, 31}, {2, 463, 1, 0}, "16E1FFFF"},
      {{2000, 12, 31}, {2, 463, 0, 0}, "16E00000"},
      {{2001, 7, 4}, {0, 0, 0, 0}, "0B900000"},
      {{2000, 2, 29}, {2, 463, 52, 0}, "03C1FFCC"},  // day 60 in a leap year
      {{2000, 3, 1}, {2, 463, 52, 0}, "03D1FFCC"},  // day 61
      {{2001, 3, 1}, {2, 463, 52, 0}, "03C1FFCC"},  // day 60 in a common year
      {{2000, 5, 5}, {9, 9, 65535, 0}, "07E10001"},
      {{2000, 5, 5}, {9, 9, 65535, 65535}, "07E00001"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.want, BundleBaseName(c.date, c.address));
  }
}

TEST(IsBundleFull, IsBeyond95PercentOfTheKilobytes) {
  const struct {
    int64_t size;
    int32_t arc_size;
    bool want;
  } kCases[] = {
      {972, 1, false},
      {973, 1, true},
      {4864, 5, false},
      {4865, 5, true},
      {0, 0, false},
      {1, 0, true},
      {0, -2, true},
      {int64_t{3} << 31, 2097152, true},       // a bundle over 2 GiB still counts
      {INT64_MAX, INT32_MAX, true},
      {2089072091801, INT32_MAX, false},
      {2089072091802, INT32_MAX, true},
      {0, INT32_MIN, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.arc_size);
    EXPECT_EQ(c.want, IsBundleFull(c.size, c.arc_size));
  }
}

struct ExtensionCase {
  const char* label;
  std::vector<std::pair<std::string, int64_t>> files;  // extension and size
  std::string extension;
  ExtensionRule rule;
  std::string want;
};

std::vector<std::pair<std::string, int64_t>> Letters(const std::string& stem, const std::string& letters,
                                                     int64_t size) {
  std::vector<std::pair<std::string, int64_t>> files;
  for (char letter : letters) files.push_back({stem + letter, size});
  return files;
}

TEST(ChooseBundleExtension, WalksTheLettersOfTheFilebox) {
  const std::string digits = "0123456789";
  const std::string all = digits + "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  auto nine_over = Letters(".WE", digits, 10);
  nine_over.back().second = 973;
  const ExtensionCase kCases[] = {
      {"ARCsize -1 keeps the extension", Letters(".we", "012", 5000), ".we5", {-1, 'Z'}, ".we5"},
      {"empty filebox", {}, ".WE0", {1, 'Z'}, ".WE0"},
      {"972 bytes continue", {{".WE0", 972}}, ".WE0", {1, 'Z'}, ".WE0"},
      {"973 bytes start a new letter", {{".WE0", 973}}, ".WE0", {1, 'Z'}, ".WE1"},
      {"nine under the threshold", Letters(".WE", digits, 10), ".WE0", {1, 'Z'}, ".WE9"},
      {"nine over the threshold", nine_over, ".WE0", {1, 'Z'}, ".WEA"},
      {"first absent letter", {{".WE1", 5}}, ".WE0", {1, 'Z'}, ".WE0"},
      {"everything up to Z", Letters(".WE", all, 99999), ".WE0", {1, 'Z'}, ".WEZ"},
      {"highest letter 9", Letters(".WE", digits, 99999), ".WE0", {1, '9'}, ".WE9"},
      {"highest letter :", Letters(".WE", digits, 99999), ".WE0", {1, ':'}, ".WE9"},
      {"highest letter @", Letters(".WE", digits, 99999), ".WE0", {1, '@'}, ".WE9"},
      {"highest letter below 0", {}, ".WE0", {1, '/'}, ""},
      {"past Z", Letters(".WE", all, 99999), ".WE0", {1, '['}, ".WE["},
      {"ARCsize 0 continues an empty bundle", {{".WE0", 0}}, ".WE0", {0, 'Z'}, ".WE0"},
      {"ARCsize 0 ends a non-empty one", {{".WE0", 1}}, ".WE0", {0, 'Z'}, ".WE1"},
      {"ARCsize -2 ends an empty one", {{".WE0", 0}}, ".WE0", {-2, 'Z'}, ".WE1"},
      {"lower-case stem", Letters(".we", all.substr(0, 11), 99999), ".we0", {1, 'Z'}, ".weB"},
      {"no extension", {}, "", {1, 'Z'}, "0"},
      {"no extension, one present", {{"0", 5000}}, "", {1, 'Z'}, "1"},
      {"short extension", {}, ".W", {1, 'Z'}, ".W0"},
      {"long extension", {}, ".WED", {1, 'Z'}, ".WE0"},
      {"no adding: an empty bundle is passed over", {{".WE0", 0}}, ".WE0", {1, 'Z', false}, ".WE1"},
      {"no adding: after the last bundle", Letters(".WE", "012", 5), ".WE0", {1, 'Z', false}, ".WE3"},
      {"no adding, empty filebox", {}, ".WE0", {1, 'Z', false}, ".WE0"},
  };
  for (const ExtensionCase& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir filebox;
    for (const auto& [extension, size] : c.files) {
      const std::string path = filebox / ("1241FFCC" + extension);
      // Written out: resize_file of the Windows build once failed under
      // Wine ("File too large").
      WriteFile(path, std::string(static_cast<size_t>(size), '\0'));
    }
    EXPECT_EQ(c.want, ChooseBundleExtension(RealFileSystem(), filebox.path(), "1241FFCC",
                                            c.extension, c.rule));
  }
}

// Nothing but a regular file of one link is a bundle the archiver may write:
// a directory, a link or a hard-linked file at the name is passed over.
TEST(ChooseBundleExtension, NamesHeldByAnythingButABundleAreFull) {
  const struct {
    const char* label;
    std::function<void(const std::string& path)> make;
  } kCases[] = {
      {"a directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
      {"a dangling link",
       [](const std::string& path) { std::filesystem::create_symlink(path + ".gone", path); }},
      {"a link to a bundle",
       [](const std::string& path) {
         WriteFile(path + ".target", "PK");
         std::filesystem::create_symlink(path + ".target", path);
       }},
      {"a file of two links",
       [](const std::string& path) {
         WriteFile(path, "PK");
         std::filesystem::create_hard_link(path, path + ".second");
       }},
  };
  for (const auto& c : kCases) {
    if (!testing::kPosix && std::string(c.label) != "a directory") continue;
    SCOPED_TRACE(c.label);
    for (const int32_t arc_size : {1, -1}) {
      TempDir filebox;
      c.make(filebox / "1241FFCC.WE0");
      EXPECT_EQ(".WE1", ChooseBundleExtension(RealFileSystem(), filebox / "", "1241FFCC", ".WE0",
                                              {arc_size, 'Z'}, nullptr, [](const std::string&) {
                                                return std::optional<std::string>();
                                              }));
    }
  }
}

// What is added to takes the bundle's name in the end: a bundle that cannot
// give it up would fail every run that chose it.
TEST(ChooseBundleExtension, ABundleThatKeepsItsNameIsFull) {
  TempDir filebox;
  WriteFile(filebox / "1241FFCC.WE0", "PK");
  const testing::ImmutableFile kept(filebox / "1241FFCC.WE0");
  ASSERT_TRUE(kept.locked());
  EXPECT_EQ(".WE1", ChooseBundleExtension(RealFileSystem(), filebox.path(), "1241FFCC", ".WE0",
                                          {1, 'Z'}, nullptr, [](const std::string&) {
                                            return std::optional<std::string>();
                                          }));
}

TEST(ChooseBundleExtension, MissingFileboxGivesTheFirstLetter) {
  TempDir dir;
  EXPECT_EQ(".MO0",
            ChooseBundleExtension(RealFileSystem(), dir / "missing", "1241FFCC", ".MO3", {5, 'Z'}));
}

TEST(ChooseBundleExtension, BundlesThatMayNotBeAddedToCountAsFull) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, int64_t>> files;
    std::string extension;
    ExtensionRule rule;
    std::string held;  // the extension of a bundle that holds a packet of the call's name
    std::optional<std::string> want;  // nothing: no name is left
  } kCases[] = {
      {"may add", {{".WE0", 10}}, ".WE0", {1, 'Z', true}, "", ".WE0"},
      {"may not add", {{".WE0", 10}}, ".WE0", {1, 'Z', false}, "", ".WE1"},
      {"may not add, two present",
       {{".WE0", 10}, {".WE1", 10}},
       ".WE0",
       {1, 'Z', false},
       "",
       ".WE2"},
      {"may not add, none present", {}, ".WE0", {1, 'Z', false}, "", ".WE0"},
      {"holds the packet's name", {{".WE0", 10}}, ".WE0", {1, 'Z', true}, ".WE0", ".WE1"},
      {"an earlier one holds it",
       {{".WE0", 10}, {".WE1", 10}},
       ".WE0",
       {1, 'Z', true},
       ".WE0",
       ".WE1"},
      {"the last one holds it",
       {{".WE0", 10}, {".WE1", 10}},
       ".WE0",
       {1, 'Z', true},
       ".WE1",
       ".WE2"},
      {"ARCsize -1, may add", {{".we5", 10}}, ".we5", {-1, 'Z', true}, "", ".we5"},
      {"ARCsize -1, may not add",
       {{".we5", 10}, {".we6", 10}},
       ".we5",
       {-1, 'Z', false},
       "",
       ".we7"},
      {"ARCsize -1, holds the name", {{".WE9", 10}}, ".WE9", {-1, 'Z', true}, ".WE9", ".WEA"},
      {"ARCsize -1, absent", {}, ".WE0", {-1, 'Z', false}, "", ".WE0"},
      {"ARCsize -1, no letter to move on to",
       {{".WE_", 10}},
       ".WE_",
       {-1, 'Z', false},
       "",
       std::nullopt},
      {"ARCsize -1, every letter after it taken",
       Letters(".WE", "YZ", 10),
       ".WEY",
       {-1, 'Z', false},
       "",
       std::nullopt},
      {"every letter taken",
       Letters(".WE", "0123456789", 10),
       ".WE0",
       {1, '9', false},
       "",
       std::nullopt},
      {"the last letter holds the packet's name",
       Letters(".WE", "0123456789", 10),
       ".WE0",
       {1, '9', true},
       ".WE9",
       std::nullopt},
      {"the last letter full, but it may take more",
       Letters(".WE", "0123456789", 99999),
       ".WE0",
       {1, '9', true},
       "",
       ".WE9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    TempDir filebox;
    for (const auto& [extension, size] : c.files) {
      const std::string path = filebox / ("1241FFCC" + extension);
      WriteFile(path, std::string(static_cast<size_t>(size), 'b'));
    }
    const std::string held_path = c.held.empty() ? "" : filebox / ("1241FFCC" + c.held);
    const HeldPacket held = [&held_path](const std::string& path) -> std::optional<std::string> {
      if (path == held_path) return std::string("0000aaaa.pkt");
      return std::nullopt;
    };
    std::vector<LetterLook> looked;
    EXPECT_EQ(c.want, ChooseBundleExtension(RealFileSystem(), filebox.path(), "1241FFCC",
                                            c.extension, c.rule, &looked, held));
    for (const LetterLook& look : looked) {
      EXPECT_EQ(!c.held.empty() && look.extension == c.held, look.held.has_value())
          << look.extension;
    }
  }
}

}  // namespace
}  // namespace quillox
