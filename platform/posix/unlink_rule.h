#pragma once

#include <sys/types.h>

namespace quillox {

// What decides whether unlink(2) may take an entry from its directory.
struct UnlinkFacts {
  uid_t user = 0;                   // the effective user
  bool directory_writable = false;  // write and search permission, as access(2) judges for `user`
  bool directory_sticky = false;    // S_ISVTX on the directory
  uid_t directory_owner = 0;
  uid_t entry_owner = 0;
  bool directory_locked = false;  // the directory is immutable or append-only (chattr +i, +a)
  bool entry_locked = false;      // the entry is immutable or append-only
};

// True when unlink(2) would remove the entry: write and search permission on
// the directory; in a sticky directory the entry's or the directory's owner or
// root; and neither of them immutable or append-only, which holds for root too.
bool UnlinkPermitted(const UnlinkFacts& facts);

}  // namespace quillox
