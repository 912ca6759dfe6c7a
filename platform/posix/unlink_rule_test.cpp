#include "platform/posix/unlink_rule.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(UnlinkPermitted, FollowsTheKernelsRules) {
  // A writable plain directory of user 0, holding an entry of user 0, for user 1000.
  UnlinkFacts open;
  open.user = 1000;
  open.directory_writable = true;
  const struct {
    const char* what;
    UnlinkFacts facts;
    bool want;
  } kCases[] = {
      {"a writable directory", open, true},
      {"a directory the user cannot write",
       [&] {
         auto f = open;
         f.directory_writable = false;
         return f;
       }(),
       false},
      {"sticky, another user's entry",
       [&] {
         auto f = open;
         f.directory_sticky = true;
         return f;
       }(),
       false},
      {"sticky, the user's own entry",
       [&] {
         auto f = open;
         f.directory_sticky = true;
         f.entry_owner = 1000;
         return f;
       }(),
       true},
      {"sticky, the user's own directory",
       [&] {
         auto f = open;
         f.directory_sticky = true;
         f.directory_owner = 1000;
         return f;
       }(),
       true},
      {"sticky, root",
       [&] {
         auto f = open;
         f.directory_sticky = true;
         f.user = 0;
         return f;
       }(),
       true},
      {"an immutable entry, root",
       [&] {
         auto f = open;
         f.user = 0;
         f.entry_locked = true;
         return f;
       }(),
       false},
      {"an immutable directory, root",
       [&] {
         auto f = open;
         f.user = 0;
         f.directory_locked = true;
         return f;
       }(),
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, UnlinkPermitted(c.facts));
  }
}

}  // namespace
}  // namespace quillox
