/* The floor of reading the configuration: the file read in one go to its
 * size and scanned once for a section's header, in any case.
 *   floor_config FILE SECTION */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = open(argv[1], O_RDONLY);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  char* text = malloc(status.st_size + 1);
  if (text == NULL || read(fd, text, status.st_size) != status.st_size) return 1;
  close(fd);
  text[status.st_size] = '\0';
  const size_t name_size = strlen(argv[2]);
  for (const char* line = text; line != NULL && *line != '\0';) {
    if (line[0] == '[' && strncasecmp(line + 1, argv[2], name_size) == 0 &&
        line[1 + name_size] == ']') {
      return 0;
    }
    line = strchr(line, '\n');
    if (line != NULL) ++line;
  }
  return 3;
}
