#include "platform/posix/file_copy.h"

#include <errno.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace quillox {
namespace {

// Errors that say the system cannot do this kind of copy here, rather than
// that this copy failed.
bool Unsupported(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == EXDEV ||
         error == ENOSYS || error == EBADF || error == ETXTBSY || error == EPERM;
}

// The bytes of `in` from `start` to `end` at the same place in `out`, through
// a buffer.
int CopyThroughBuffer(int in, int out, off_t start, off_t end) {
  if (start >= end) return 0;
  std::vector<char> buffer(static_cast<size_t>(std::min<off_t>(end - start, 1 << 20)));
  while (start < end) {
    const size_t wanted = static_cast<size_t>(std::min<off_t>(end - start, buffer.size()));
    const ssize_t got = pread(in, buffer.data(), wanted, start);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return EIO;  // the file shrank under the copy
    for (ssize_t put = 0; put < got;) {
      const ssize_t written =
          pwrite(out, buffer.data() + put, static_cast<size_t>(got - put), start + put);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return written < 0 ? errno : EIO;
      put += written;
    }
    start += got;
  }
  return 0;
}

// One stretch of data, by the kernel while it takes it, then through a buffer.
int CopyStretch(int in, int out, off_t start, off_t end, bool* kernel_copies) {
  while (*kernel_copies && start < end) {
    loff_t from = start;
    loff_t to = start;
    const ssize_t copied =
        copy_file_range(in, &from, out, &to, static_cast<size_t>(end - start), 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && !Unsupported(errno)) return errno;
    if (copied <= 0) {
      *kernel_copies = false;
      break;
    }
    start += copied;
  }
  return CopyThroughBuffer(in, out, start, end);
}

}  // namespace

int CopyContents(int in, int out, off_t size, const CopyWays& ways) {
  if (ways.clone && ioctl(out, FICLONE, in) == 0) return 0;
  bool kernel_copies = ways.copy_range;
  // Stretch by stretch of data, the holes between left unwritten.
  for (off_t at = 0; at < size;) {
    off_t data = lseek(in, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // holes to the end
    off_t hole = data < 0 ? size : lseek(in, data, SEEK_HOLE);
    // A file system that cannot tell holes is all data.
    if (data < 0 || hole < 0) {
      data = at;
      hole = size;
    }
    hole = std::min(hole, size);
    if (const int error = CopyStretch(in, out, data, hole, &kernel_copies)) return error;
    at = hole;
  }
  // A hole at the end still counts to the size.
  while (ftruncate(out, size) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace quillox
