#include "platform/posix/user_files.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/bash\n"
    "# a comment\n"
    "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
    "ftn:x:1001:1001:FidoNet:/var/spool/ftn:/bin/sh\n"
    "broken:x:12\n"
    "odd:x:abc:1:::\n"
    "last:x:1002:100::/home/last:/bin/sh";  // no line end

const char kGroup[] =
    "root:x:0:\n"
    "uucp:x:10:ftn,news\n"
    "users:x:100:\n"
    "nogroup:x:65534:\n"
    "ftn:x:1001:\n"
    "dialout:x:20:news,ftn\n"
    "ftnish:x:30:ftnx,xftn\n";

TEST(UserAccountFromFiles, TakesTheUserAndEveryGroupThatListsIt) {
  const struct {
    const char* name;
    std::optional<UserAccount> want;
  } kCases[] = {
      {"ftn", UserAccount{"ftn", 1001, 1001, "ftn", {1001, 10, 20}}},
      {"nobody", UserAccount{"nobody", 65534, 65534, "nogroup", {65534}}},
      {"root", UserAccount{"root", 0, 0, "root", {0}}},
      {"last", UserAccount{"last", 1002, 100, "users", {100}}},
      {"news", std::nullopt},  // in groups, but no user
      {"broken", std::nullopt},
      {"odd", std::nullopt},
      {"", std::nullopt},
      {"FTN", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::optional<UserAccount> got = UserAccountFromFiles(kPasswd, kGroup, c.name);
    ASSERT_EQ(c.want.has_value(), got.has_value());
    if (!got) continue;
    EXPECT_EQ(c.want->name, got->name);
    EXPECT_EQ(c.want->uid, got->uid);
    EXPECT_EQ(c.want->gid, got->gid);
    EXPECT_EQ(c.want->group, got->group);
    EXPECT_EQ(c.want->groups, got->groups);
  }
  // A primary group that the group file does not name keeps its number.
  EXPECT_EQ("7", UserAccountFromFiles("lp:x:7:7::/:/bin/sh\n", "", "lp")->group);
}

TEST(NameOfId, NamesTheIdOrWritesItsNumber) {
  EXPECT_EQ("root", NameOfId(kPasswd, 0));
  EXPECT_EQ("ftn", NameOfId(kPasswd, 1001));
  EXPECT_EQ("nogroup", NameOfId(kGroup, 65534));
  EXPECT_EQ("4242", NameOfId(kGroup, 4242));
  EXPECT_EQ("12", NameOfId(kPasswd, 12));
}

}  // namespace
}  // namespace quillox
