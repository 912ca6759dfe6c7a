// Preloaded into a run: every read(2) of a regular file gives at most
// QUILLOX_SHORT_READ bytes, as network and FUSE file systems may, and as Linux
// does past 2 GiB a call (POSIX only).
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
  using ReadFunction = ssize_t (*)(int, void*, size_t);
  static const auto real = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  static const long most = [] {
    const char* text = getenv("QUILLOX_SHORT_READ");
    return text != nullptr ? atol(text) : 0;
  }();
  struct stat st;
  if (most > 0 && count > static_cast<size_t>(most) && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    count = static_cast<size_t>(most);
  }
  return real(fd, buffer, count);
}
