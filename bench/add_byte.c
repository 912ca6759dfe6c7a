/* The archiver of the whole runs: appends one byte to the bundle named by its
 * first argument, as an archiver that adds something does, so that the run's
 * check passes.
 *   add_byte BUNDLE [PACKETS...] */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int fd = open(argv[1], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return 1;
  const int written = write(fd, "z", 1) == 1;
  return close(fd) == 0 && written ? 0 : 1;
}
