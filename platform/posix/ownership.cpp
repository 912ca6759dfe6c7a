/*
 * Gives what a root run created to the owner and group of the directory around it. The path
 * overload opens the directory and hands the descriptor to the other, so fchown acts on the very
 * object that was opened.
 */
#include "platform/posix/ownership.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillox {

bool GiveToDirectoryOwner(int fd, const std::string& path) {
  if (geteuid() != 0) return true;
  struct stat directory;
  struct stat own;
  if (stat(ContainingDirectory(path).c_str(), &directory) != 0 || fstat(fd, &own) != 0)
    return false;
  if (own.st_uid == directory.st_uid && own.st_gid == directory.st_gid) return true;
  return fchown(fd, directory.st_uid, directory.st_gid) == 0;
}

bool GiveToDirectoryOwner(const std::string& path) {
  if (geteuid() != 0) return true;
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool given = GiveToDirectoryOwner(fd, path);
  close(fd);
  return given;
}

std::string ContainingDirectory(const std::string& path) {
  const size_t last = path.find_last_not_of('/');
  if (last == std::string::npos) return path.empty() ? "." : "/";
  const size_t slash = path.rfind('/', last);
  if (slash == std::string::npos) return ".";
  // Steps back over a run of slashes: "boxes//x" gives "boxes", and a run that reaches the start
  // means the root.
  const size_t end = path.find_last_not_of('/', slash);
  return end == std::string::npos ? "/" : path.substr(0, end + 1);
}

}  // namespace quillox
