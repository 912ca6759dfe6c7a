// Preloaded into a run: the file named by QUILLOX_VANISH is removed at the
// moment the run opens it, as if another program took it away between the
// command-line check and the read (POSIX only). The run gets SIGTERM as it
// opens the file named by QUILLOX_STOP_AT, as from a tosser's timeout that
// comes between two steps.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int open(const char* path, int flags, ...) {
  const char* vanish = getenv("QUILLOX_VANISH");
  if (vanish != nullptr && strcmp(path, vanish) == 0) unlink(path);
  const char* stop = getenv("QUILLOX_STOP_AT");
  if (stop != nullptr && strcmp(path, stop) == 0) raise(SIGTERM);
  mode_t mode = 0;
  if ((flags & (O_CREAT | O_TMPFILE)) != 0) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  using OpenFunction = int (*)(const char*, int, ...);
  static const auto real = reinterpret_cast<OpenFunction>(dlsym(RTLD_NEXT, "open"));
  return real(path, flags, mode);
}

// On 64-bit systems the two are one function.
extern "C" int open64(const char* path, int flags, ...) __attribute__((alias("open")));
