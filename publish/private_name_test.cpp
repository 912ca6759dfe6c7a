#include "publish/private_name.h"

#include <gtest/gtest.h>

#include "filebox/purge.h"

namespace quillox {
namespace {

TEST(PrivateDirectoryName, HoldsTheProcessIdAndTheRandomPart) {
  EXPECT_EQ(".quillox-4242.k3j5h2g8a9q1", PrivateDirectoryName(4242, "k3j5h2g8a9q1"));
  EXPECT_EQ(".quillox-4294967295.0", PrivateDirectoryName(4294967295u, "0"));
}

TEST(IsPrivateBundleName, NoDotNameIsEverABundle) {
  const struct {
    const char* name;
    bool is_private;
    bool is_bundle;
  } kCases[] = {
      {".quillox-12.1241FFCC.WE0", true, false},
      {".quillox-12-was.1241FFCC.WE0", true, false},
      {".quillox-lock", true, false},
      {".x.WE0", true, false},
      {".WE0", true, false},
      {"1241FFCC.WE0", false, true},
      {"1241FFCC.WE0.tmp", false, false},
      {"", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.is_private, IsPrivateBundleName(c.name));
    EXPECT_EQ(c.is_bundle, IsBundleName(c.name));
  }
}

TEST(ParsePrivateName, ReadsOnlyTheRunsOwnNames) {
  const struct {
    const char* name;
    bool parsed;
    uint32_t pid;
    const char* rest;
  } kCases[] = {
      {".quillox-12.k3j5h2g8a9q1", true, 12, "k3j5h2g8a9q1"},
      {".quillox-12.1241FFCC.WE0", true, 12, "1241FFCC.WE0"},  // an older version's file
      {".quillox-stamp", false, 0, ""},
      {".quillox-12-was.1241FFCC.WE0", false, 0, ""},
      {".quillox-lock", false, 0, ""},                               // the filebox's lock (Windows)
      {".quillox-7.1241FFCC.WE0.tmp", true, 7, "1241FFCC.WE0.tmp"},  // an archiver's own
      {".quillox-4294967295.a", true, 4294967295u, "a"},
      {".quillox-4294967296.a", false, 0, ""},
      {".quillox-99999999999999999999.a", false, 0, ""},
      {".quillox-012.a", false, 0, ""},
      {".quillox-.a", false, 0, ""},
      {".quillox-12.", false, 0, ""},
      {".quillox-12", false, 0, ""},
      {".quillox-12x.a", false, 0, ""},
      {".quillox-12-wasx.a", false, 0, ""},
      {"quillox-12.a", false, 0, ""},
      {".other-12.a", false, 0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<PrivateName> parsed = ParsePrivateName(c.name);
    ASSERT_EQ(c.parsed, parsed.has_value());
    if (!parsed) continue;
    EXPECT_EQ(c.pid, parsed->pid);
    EXPECT_EQ(c.rest, parsed->rest);
  }
  // What the run makes, it reads back.
  const std::optional<PrivateName> round = ParsePrivateName(PrivateDirectoryName(31, "abc"));
  ASSERT_TRUE(round);
  EXPECT_EQ(31u, round->pid);
  EXPECT_EQ("abc", round->rest);
}

TEST(DecideLeftover, RemovesTheFilesOfEndedRunsOnly) {
  const struct {
    uint32_t pid;
    bool alive;
    LeftoverAction want;
  } kCases[] = {
      {12, true, LeftoverAction::kKeep},
      {12, false, LeftoverAction::kRemove},
      {99, true, LeftoverAction::kRemove},  // this run's own id: an older run's file
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.pid << c.alive);
    EXPECT_EQ(c.want, DecideLeftover({c.pid, "1241FFCC.WE0"}, 99, c.alive));
  }
}

TEST(NextBundleName, TakesTheNextLetterOfTheSequence) {
  const struct {
    const char* name;
    char highest;
    const char* want;  // nullptr for none
  } kCases[] = {
      {"1241FFCC.WE0", 'Z', "1241FFCC.WE1"}, {"1241FFCC.WE9", 'Z', "1241FFCC.WEA"},
      {"1241FFCC.WEY", 'Z', "1241FFCC.WEZ"}, {"1241FFCC.WEZ", 'Z', nullptr},
      {"1241FFCC.WE9", '9', nullptr},        {"1241FFCC.WE8", ':', "1241FFCC.WE9"},
      {"1241FFCC.WE9", '@', nullptr},        {"1241FFCC.WEC", 'C', nullptr},
      {"1241FFCC.we0", 'Z', "1241FFCC.we1"}, {"1241FFCC.WE_", 'Z', nullptr},
      {"1241FFCC.WE:", 'Z', nullptr},        {"", 'Z', nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> next = NextBundleName(c.name, c.highest);
    if (c.want == nullptr) {
      EXPECT_FALSE(next) << *next;
    } else {
      EXPECT_EQ(c.want, next.value_or("(none)"));
    }
  }
}

TEST(EntryKey, ComparesAsTheArchiverNamesEntries) {
  const struct {
    const char* entry;
    const char* name;
    bool ignore_case;
    bool want;
  } kCases[] = {
      {"0000aaaa.pkt", "0000aaaa.pkt", false, true},
      {"0000AAAA.PKT", "0000aaaa.pkt", false, false},
      {"0000AAAA.PKT", "0000aaaa.pkt", true, true},
      {"out/0000aaaa.pkt", "0000aaaa.pkt", false, true},
      {"out\\0000aaaa.pkt", "0000aaaa.pkt", false, true},
      {"0000aaaa.pk", "0000aaaa.pkt", true, false},
      {"x0000aaaa.pkt", "0000aaaa.pkt", true, false},
      {"out/", "", false, true},
      {"\xe0.pkt", "\xc0.pkt", true, false},  // ASCII case only
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(c.want, EntryKey(c.entry, c.ignore_case) == EntryKey(c.name, c.ignore_case));
  }
}

TEST(EntryName, LeavesTheDirectoriesOut) {
  const std::string separator(1, kDirSeparator);
  EXPECT_EQ("a.pkt", EntryName("a.pkt"));
  EXPECT_EQ("a.pkt", EntryName(separator + "out" + separator + "a.pkt"));
  EXPECT_EQ("", EntryName("out" + separator));
}

}  // namespace
}  // namespace quillox
