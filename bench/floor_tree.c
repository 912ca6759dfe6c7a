/* The floor of quillox-check --queue: list a directory, and in each of its
 * subdirectories list and stat every entry.
 *   floor_tree DIRECTORY */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  DIR* top = opendir(argv[1]);
  if (top == NULL) {
    perror(argv[1]);
    return 1;
  }
  struct dirent* entry;
  while ((entry = readdir(top)) != NULL) {
    if (entry->d_type != DT_DIR || strcmp(entry->d_name, ".") == 0 ||
        strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    const int fd = openat(dirfd(top), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* box = fd < 0 ? NULL : fdopendir(fd);
    if (box == NULL) continue;
    struct dirent* file;
    while ((file = readdir(box)) != NULL) {
      if (file->d_type == DT_DIR) continue;
      struct stat status;
      fstatat(dirfd(box), file->d_name, &status, 0);
    }
    closedir(box);
  }
  closedir(top);
  return 0;
}
