#pragma once

#include <sys/types.h>

namespace quillox {

// The faster ways a copy may take, each tried where the one before is
// refused; the tests turn them off one by one.
struct CopyWays {
  bool clone = true;       // FICLONE: the copy shares the blocks (xfs, btrfs)
  bool copy_range = true;  // copy_file_range: the kernel copies
};

// Copies the `size` bytes of the regular file `in` into the empty file
// `out`, the fastest way allowed and the system takes, then a read and write
// loop; the holes of `in` stay holes in `out` wherever the system tells
// them. 0, or the errno of the failure (ENOSPC where the file system is full).
int CopyContents(int in, int out, off_t size, const CopyWays& ways = CopyWays());

}  // namespace quillox
