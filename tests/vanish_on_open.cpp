// Preloaded into a run: the file named by QUILLOX_VANISH is removed at the
// moment the run opens it, as if another program took it away between the
// command-line check and the read (POSIX only).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using OpenFunction = int (*)(const char*, int, ...);

int OpenAfterVanishing(const char* name, const char* path, int flags, va_list args) {
  const char* vanish = getenv("QUILLOX_VANISH");
  if (vanish != nullptr && strcmp(path, vanish) == 0) unlink(path);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, mode_t) : 0;
  const auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, name));
  return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAfterVanishing("open", path, flags, args);
  va_end(args);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = OpenAfterVanishing("open64", path, flags, args);
  va_end(args);
  return fd;
}
