/* The floors of the purge: list a directory and stat every entry, or stat
 * only the entries that are named as day-of-week bundles.
 *   floor_listing all|bundles DIRECTORY */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

static int IsBundleName(const char* name) {
  static const char* const kDays[] = {".MO", ".TU", ".WE", ".TH", ".FR", ".SA", ".SU"};
  const char* dot = strrchr(name, '.');
  if (dot == NULL || strlen(dot) < 3) return 0;
  for (int i = 0; i < 7; ++i) {
    if (strncasecmp(dot, kDays[i], 3) == 0) return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int bundles_only = strcmp(argv[1], "bundles") == 0;
  DIR* dir = opendir(argv[2]);
  if (dir == NULL) {
    perror(argv[2]);
    return 1;
  }
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (bundles_only && !IsBundleName(entry->d_name)) continue;
    struct stat status;
    fstatat(dirfd(dir), entry->d_name, &status, 0);
  }
  closedir(dir);
  return 0;
}
