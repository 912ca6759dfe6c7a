/*
 * Checks which names in a directory open to other users a run may use, first as a pure decision
 * and then on a real file system. The JudgeOutsideEntry table works on made-up entries and needs
 * no privileges. The OthersDirectory tests give a temporary directory to another uid, keep a
 * root-owned secret in a second one, put a link, a hard link or a FIFO at the name, and then call
 * OpenOutside and AdvanceWriteTime on it. They skip themselves unless the effective user is root,
 * so an ordinary user's run exercises the table alone.
 */
#include "platform/posix/outside_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "platform/files.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(JudgeOutsideEntry, UsesNoNameThatAnotherUserCouldHaveMade) {
  constexpr uid_t kTosser = 1000;
  constexpr uid_t kOther = 1001;
  // The braces fill link, link_owner, regular and links in that order: fifo differs from file only
  // in regular, hard_link only in its count of 2.
  const OutsideEntry file{false, 0, true, 1};
  const OutsideEntry fifo{false, 0, false, 1};
  const OutsideEntry hard_link{false, 0, true, 2};
  const auto link_of = [](uid_t owner, bool regular) { return OutsideEntry{true, owner, regular, 1}; };
  // User and trust vary separately, so the rows show which one decides: root's own link is refused
  // in root_in_others but followed in root_in_own.
  const OutsidePlace root_in_others{0, false};
  const OutsidePlace root_in_own{0, true};
  const OutsidePlace tosser_in_own{kTosser, true};
  const OutsidePlace tosser_in_others{kTosser, false};
  const struct {
    const char* label;
    OutsideEntry entry;
    OutsidePlace place;
    OutsideUse use;
    OutsideVerdict want;
    NameRefusal why;
  } kCases[] = {
      {"a log", file, root_in_others, OutsideUse::kAppend, OutsideVerdict::kOpen, NameRefusal::kNone},
      {"a FIFO as a log", fifo, root_in_others, OutsideUse::kAppend, OutsideVerdict::kOpen,
       NameRefusal::kNone},
      {"root, another's link", link_of(kTosser, true), root_in_others, OutsideUse::kAppend,
       OutsideVerdict::kRefuse, NameRefusal::kLink},
      {"root, its own link where another may write", link_of(0, true), root_in_others,
       OutsideUse::kAppend, OutsideVerdict::kRefuse, NameRefusal::kLink},
      {"root, its own link in its own directory", link_of(0, true), root_in_own, OutsideUse::kAppend,
       OutsideVerdict::kOpenThroughLink, NameRefusal::kNone},
      {"root, a link to nowhere in its own directory", link_of(0, false), root_in_own,
       OutsideUse::kAppend, OutsideVerdict::kRefuse, NameRefusal::kNotAFile},
      {"the tosser, its own link", link_of(kTosser, true), tosser_in_others, OutsideUse::kAppend,
       OutsideVerdict::kOpenThroughLink, NameRefusal::kNone},
      {"the tosser, another's link", link_of(kOther, true), tosser_in_own, OutsideUse::kAppend,
       OutsideVerdict::kRefuse, NameRefusal::kLink},
      {"root, a hard link where another may write", hard_link, root_in_others, OutsideUse::kAppend,
       OutsideVerdict::kRefuse, NameRefusal::kHardLinked},
      {"root, a hard link in its own directory", hard_link, root_in_own, OutsideUse::kAppend,
       OutsideVerdict::kOpen, NameRefusal::kNone},
      {"the tosser, a hard link where another may write", hard_link, tosser_in_others,
       OutsideUse::kAppend, OutsideVerdict::kRefuse, NameRefusal::kHardLinked},
      {"a bundle", file, root_in_others, OutsideUse::kRead, OutsideVerdict::kOpen, NameRefusal::kNone},
      {"a bundle through a link", link_of(0, true), root_in_own, OutsideUse::kRead,
       OutsideVerdict::kRefuse, NameRefusal::kLink},
      {"a bundle of two links", hard_link, root_in_own, OutsideUse::kRead, OutsideVerdict::kRefuse,
       NameRefusal::kHardLinked},
      {"a FIFO as a bundle", fifo, root_in_own, OutsideUse::kRead, OutsideVerdict::kRefuse,
       NameRefusal::kNotAFile},
      {"a flag that is there", file, root_in_own, OutsideUse::kCreateNew, OutsideVerdict::kRefuse,
       NameRefusal::kExists},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    // Preset to kNone, which the accepting rows expect, so they pass whether the function writes
    // kNone or leaves the variable alone.
    NameRefusal why = NameRefusal::kNone;
    EXPECT_EQ(c.want, JudgeOutsideEntry(c.entry, c.place, c.use, &why));
    EXPECT_EQ(c.why, why);
  }
}

// The tosser's directory, as a run as root meets it.
class OthersDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "what root meets in another user's directory";
    ASSERT_EQ(0, chown(dir_.path().c_str(), kUser, kUser));
    testing::WriteFile(secret_, "root's own");
    ASSERT_EQ(0, chmod(secret_.c_str(), 0600));
  }
  // lstat looks at the entry itself, not at a link's target. The -1 of a failed call equals
  // neither 0 nor kUser, so a missing file fails the comparison.
  static uid_t Owner(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
  }

  static constexpr uid_t kUser = 65534;
  testing::TempDir dir_;
  testing::TempDir root_dir_;
  // Built from root_dir_, so it must stay declared after it: members are initialized in
  // declaration order.
  const std::string secret_ = root_dir_ / "secret";
};

TEST_F(OthersDirectory, NothingIsWrittenOrReadThroughWhatTheUserPutThere) {
  const std::string name = dir_ / "quillox.log";
  const struct {
    const char* label;
    std::function<void()> plant;
    NameRefusal why;
  } kCases[] = {
      {"a link to root's file", [&] { ASSERT_EQ(0, symlink(secret_.c_str(), name.c_str())); },
       NameRefusal::kLink},
      {"a link to nowhere", [&] { ASSERT_EQ(0, symlink((dir_ / "gone").c_str(), name.c_str())); },
       NameRefusal::kLink},
      {"a hard link to root's file", [&] { ASSERT_EQ(0, link(secret_.c_str(), name.c_str())); },
       NameRefusal::kHardLinked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    c.plant();
    // Both uses must give the same reason. The link to nowhere is kLink even for a log, because
    // the directory is kUser's; the table expects kNotAFile for such a link only in a trusted
    // directory.
    for (const OutsideUse use : {OutsideUse::kAppend, OutsideUse::kRead}) {
      NameRefusal why = NameRefusal::kNone;
      EXPECT_EQ(-1, OpenOutside(name, use, &why));
      EXPECT_EQ(use == OutsideUse::kRead && c.why == NameRefusal::kLink ? NameRefusal::kLink : c.why, why);
    }
    // A link to nowhere must count as a taken name too, or the new file would be made at the
    // link's target.
    EXPECT_EQ(-1, OpenOutside(name, OutsideUse::kCreateNew));
    EXPECT_EQ(EEXIST, errno);
    // A filebox's stamp at that name: no time is read from it or set on it.
    const std::optional<int64_t> secret_time = RealFileSystem().WriteTime(secret_);
    // Starts as 0, not empty, so the check below passes only if the callback ran and was given no
    // time.
    std::optional<int64_t> seen = 0;
    EXPECT_EQ(42, RealFileSystem().AdvanceWriteTime(name, [&seen](std::optional<int64_t> before) {
      seen = before;
      return 42;
    }));
    EXPECT_FALSE(seen);
    EXPECT_EQ(secret_time, RealFileSystem().WriteTime(secret_));
    EXPECT_EQ("root's own", testing::ReadFile(secret_));
    EXPECT_FALSE(testing::Exists(dir_ / "gone"));
    // Removes the link or the second name, never the secret itself, so the next round finds the
    // name free and the secret's link count back at 1.
    std::filesystem::remove(name);
  }
}

TEST_F(OthersDirectory, ALogTheRunCreatesIsTheDirectoryOwnersAndOneThatWasThereKeepsItsOwner) {
  const std::string made = dir_ / "quillox.log";
  const int fd = OpenOutside(made, OutsideUse::kAppend);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(kUser, Owner(made));

  const std::string there = dir_ / "deleted.log";
  testing::WriteFile(there, "old\r\n");
  // Owner and directory now differ, so handing over every opened log, not just a created one,
  // would show up as kUser below.
  ASSERT_EQ(0, chown(there.c_str(), 0, 0));
  const int appended = OpenOutside(there, OutsideUse::kAppend);
  ASSERT_GE(appended, 0);
  ASSERT_EQ(5, write(appended, "new\r\n", 5));
  close(appended);
  EXPECT_EQ(0u, Owner(there));
  EXPECT_EQ("old\r\nnew\r\n", testing::ReadFile(there));
}

// A plain open of a FIFO blocks until the other end is opened, so an OpenOutside that waited would
// hang this test instead of failing it.
TEST_F(OthersDirectory, NeverWaitsOnAFifo) {
  const std::string fifo = dir_ / "quillox.log";
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  NameRefusal why = NameRefusal::kNone;
  EXPECT_EQ(-1, OpenOutside(fifo, OutsideUse::kRead, &why));
  EXPECT_EQ(NameRefusal::kNotAFile, why);
  // No reader: an open for writing that does not wait fails.
  EXPECT_EQ(-1, OpenOutside(fifo, OutsideUse::kAppend, &why));
  // The variable still held kNotAFile from the read, so it must have been reset: here the open
  // itself fails, while the rule accepts a FIFO as a log.
  EXPECT_EQ(NameRefusal::kNone, why);
  std::optional<int64_t> seen = 0;
  RealFileSystem().AdvanceWriteTime(fifo, [&seen](std::optional<int64_t> before) {
    seen = before;
    return 42;
  });
  EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace quillox
