/* The archiver of the whole runs, the same static program on both sides of
 * a row: a ZIP archiver in small, which adds each packet, stored, to the ZIP
 * named by its first argument (making it where there is none), so that a
 * run's check finds every packet with its size and CRC-32. Only the end of
 * an existing ZIP is read and written: its central directory moves past the
 * new entries.
 *   zip_add BUNDLE PACKET... */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "floor_steps.h"

static int WriteAllAt(int fd, const void* bytes, size_t size, off_t at) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, (const char*)bytes + done, size - done, at + (off_t)done);
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int fd = open(argv[1], O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return 1;
  struct ZipTail tail = {0};
  if (status.st_size > 0 && ReadZipTail(fd, (uint64_t)status.st_size, &tail) != 0) return 1;

  // The directory as it was, then an entry for each packet.
  size_t directory_size = tail.directory_size;
  unsigned char* directory = malloc(directory_size + (size_t)(argc - 2) * (46 + 4096));
  if (directory == NULL) return 1;
  memcpy(directory, tail.directory, tail.directory_size);
  uint64_t at = tail.directory_offset;
  uint32_t entries = tail.entries;
  for (int i = 2; i < argc; ++i) {
    const char* name = strrchr(argv[i], '/') ? strrchr(argv[i], '/') + 1 : argv[i];
    size_t size;
    char* data = ReadSmallFile(argv[i], &size);
    if (data == NULL || strlen(name) > 4096) return 1;
    const uint32_t crc = Crc32(0, data, size);
    unsigned char header[kZipLocalHeaderSize + 4096];
    const size_t header_size = ZipLocalHeader(header, name, (uint32_t)size, crc);
    if (WriteAllAt(fd, header, header_size, (off_t)at) != 0 ||
        WriteAllAt(fd, data, size, (off_t)(at + header_size)) != 0) {
      return 1;
    }
    directory_size +=
        ZipDirectoryEntry(directory + directory_size, name, (uint32_t)size, crc, (uint32_t)at);
    at += header_size + size;
    ++entries;
    free(data);
  }
  unsigned char end[kZipEndRecordSize];
  ZipEndRecord(end, entries, (uint32_t)directory_size, (uint32_t)at);
  if (WriteAllAt(fd, directory, directory_size, (off_t)at) != 0 ||
      WriteAllAt(fd, end, sizeof end, (off_t)(at + directory_size)) != 0 ||
      ftruncate(fd, (off_t)(at + directory_size + sizeof end)) != 0) {
    return 1;
  }
  return close(fd) == 0 ? 0 : 1;
}
