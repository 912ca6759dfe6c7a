#define _GNU_SOURCE
#include "floor_steps.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static uint32_t crc_table[8][256];

static void MakeCrcTable(void) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (int k = 1; k < 8; ++k) {
      crc_table[k][i] = (crc_table[k - 1][i] >> 8) ^ crc_table[0][crc_table[k - 1][i] & 0xFF];
    }
  }
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  if (crc_table[0][1] == 0) MakeCrcTable();
  const unsigned char* p = data;
  crc = ~crc;
  for (; size >= 8; p += 8, size -= 8) {
    uint32_t low, high;
    memcpy(&low, p, 4);  // little-endian, as the machines the bench runs on
    memcpy(&high, p + 4, 4);
    low ^= crc;
    crc = crc_table[7][low & 0xFF] ^ crc_table[6][(low >> 8) & 0xFF] ^
          crc_table[5][(low >> 16) & 0xFF] ^ crc_table[4][low >> 24] ^ crc_table[3][high & 0xFF] ^
          crc_table[2][(high >> 8) & 0xFF] ^ crc_table[1][(high >> 16) & 0xFF] ^
          crc_table[0][high >> 24];
  }
  for (; size > 0; ++p, --size) crc = crc_table[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

static uint32_t Get16(const unsigned char* p) { return p[0] | p[1] << 8; }
static uint32_t Get32(const unsigned char* p) { return Get16(p) | (uint32_t)Get16(p + 2) << 16; }
static void Put16(unsigned char* p, uint32_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8 & 0xFF;
}
static void Put32(unsigned char* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

static int ReadAllAt(int fd, void* buffer, size_t size, uint64_t offset) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = pread(fd, (char*)buffer + done, size - done, (off_t)(offset + done));
    if (n <= 0) return -1;
    done += (size_t)n;
  }
  return 0;
}

int ReadZipTail(int fd, uint64_t file_size, struct ZipTail* tail) {
  memset(tail, 0, sizeof *tail);
  enum { kTail = 65536 };
  const size_t tail_size = file_size < kTail ? (size_t)file_size : kTail;
  if (tail_size < kZipEndRecordSize) return -1;
  unsigned char* end = malloc(tail_size);
  const uint64_t tail_start = file_size - tail_size;
  if (end == NULL || ReadAllAt(fd, end, tail_size, tail_start) != 0) {
    free(end);
    return -1;
  }
  // The last end record whose comment reaches the end of the file.
  const unsigned char* record = NULL;
  for (size_t at = tail_size - kZipEndRecordSize + 1; at-- > 0;) {
    if (Get32(end + at) == 0x06054b50 &&
        at + kZipEndRecordSize + Get16(end + at + 20) == tail_size) {
      record = end + at;
      break;
    }
  }
  const uint64_t record_offset = record ? tail_start + (uint64_t)(record - end) : 0;
  if (record == NULL || Get32(record + 16) + (uint64_t)Get32(record + 12) > record_offset) {
    free(end);
    return -1;
  }
  tail->entries = Get16(record + 10);
  tail->directory_size = Get32(record + 12);
  tail->directory_offset = Get32(record + 16);
  tail->directory = malloc(tail->directory_size + 1);
  int result = tail->directory == NULL ? -1 : 0;
  if (result == 0 && tail->directory_offset >= tail_start) {
    memcpy(tail->directory, end + (tail->directory_offset - tail_start), tail->directory_size);
  } else if (result == 0) {
    result = ReadAllAt(fd, tail->directory, tail->directory_size, tail->directory_offset);
  }
  free(end);
  if (result != 0) FreeZipTail(tail);
  return result;
}

void FreeZipTail(struct ZipTail* tail) {
  free(tail->directory);
  memset(tail, 0, sizeof *tail);
}

static const char* BaseName(const char* path, size_t* size) {
  const char* base = path;
  for (const char* p = path; p < path + *size; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  *size -= (size_t)(base - path);
  return base;
}

int ZipHolds(const struct ZipTail* tail, const char* name, int size_and_crc, uint64_t size,
             uint32_t crc) {
  size_t wanted_size = strlen(name);
  const char* wanted = BaseName(name, &wanted_size);
  const unsigned char* p = tail->directory;
  const unsigned char* const end = p + tail->directory_size;
  for (uint32_t i = 0; i < tail->entries; ++i) {
    if (end - p < kZipDirectoryEntrySize || Get32(p) != 0x02014b50) return 0;
    size_t entry_size = Get16(p + 28);
    const size_t record = kZipDirectoryEntrySize + entry_size + Get16(p + 30) + Get16(p + 32);
    if ((size_t)(end - p) < record) return 0;
    const char* entry = BaseName((const char*)p + kZipDirectoryEntrySize, &entry_size);
    if (entry_size == wanted_size && strncasecmp(entry, wanted, wanted_size) == 0 &&
        (!size_and_crc || (Get32(p + 24) == size && Get32(p + 16) == crc))) {
      return 1;
    }
    p += record;
  }
  return 0;
}

size_t ZipLocalHeader(unsigned char* out, const char* name, uint32_t size, uint32_t crc) {
  const size_t name_size = strlen(name);
  memset(out, 0, kZipLocalHeaderSize);
  Put32(out, 0x04034b50);
  Put16(out + 4, 10);       // version needed
  Put16(out + 12, 0x0021);  // 1 January 1980
  Put32(out + 14, crc);
  Put32(out + 18, size);
  Put32(out + 22, size);
  Put16(out + 26, (uint32_t)name_size);
  memcpy(out + kZipLocalHeaderSize, name, name_size);
  return kZipLocalHeaderSize + name_size;
}

size_t ZipDirectoryEntry(unsigned char* out, const char* name, uint32_t size, uint32_t crc,
                         uint32_t local_offset) {
  const size_t name_size = strlen(name);
  memset(out, 0, kZipDirectoryEntrySize);
  Put32(out, 0x02014b50);
  Put16(out + 4, 0x031E);  // made by: Unix, 3.0
  Put16(out + 6, 10);
  Put16(out + 14, 0x0021);
  Put32(out + 16, crc);
  Put32(out + 20, size);
  Put32(out + 24, size);
  Put16(out + 28, (uint32_t)name_size);
  Put32(out + 38, 0100644u << 16);
  Put32(out + 42, local_offset);
  memcpy(out + kZipDirectoryEntrySize, name, name_size);
  return kZipDirectoryEntrySize + name_size;
}

size_t ZipEndRecord(unsigned char* out, uint32_t entries, uint32_t directory_size,
                    uint32_t directory_offset) {
  memset(out, 0, kZipEndRecordSize);
  Put32(out, 0x06054b50);
  Put16(out + 8, entries);
  Put16(out + 10, entries);
  Put32(out + 12, directory_size);
  Put32(out + 16, directory_offset);
  return kZipEndRecordSize;
}

static int ReadWriteCopy(int from, int to, uint64_t size) {
  enum { kBuffer = 128 * 1024 };
  static char buffer[kBuffer];
  for (uint64_t at = 0; at < size;) {
    const ssize_t n = pread(from, buffer, kBuffer, (off_t)at);
    if (n <= 0) return -1;
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = pwrite(to, buffer + written, (size_t)(n - written), (off_t)at + written);
      if (w <= 0) return -1;
      written += w;
    }
    at += (uint64_t)n;
  }
  return 0;
}

int CopyFileData(int from, int to, uint64_t size) {
  if (ioctl(to, FICLONE, from) == 0) return 0;
  for (off_t at = 0; at < (off_t)size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0 && errno == ENXIO) break;  // a hole to the end
    if (data < 0) return at == 0 ? ReadWriteCopy(from, to, size) : -1;
    off_t hole = lseek(from, data, SEEK_HOLE);
    if (hole < 0 || hole > (off_t)size) hole = (off_t)size;
    for (loff_t in = data, out = data; in < hole;) {
      const ssize_t n = copy_file_range(from, &in, to, &out, (size_t)(hole - in), 0);
      if (n < 0 && at == 0 && in == data) return ReadWriteCopy(from, to, size);
      if (n <= 0) return -1;
    }
    at = hole;
  }
  return ftruncate(to, (off_t)size);
}

struct Start {
  char** argv;
  int output;
};

static int StartChild(void* argument) {
  const struct Start* start = argument;
  setsid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd > 0) dup2(null_fd, 0);
  dup2(start->output, 1);
  dup2(start->output, 2);
  syscall(SYS_close_range, 3u, ~0u, 0u);
  execve(start->argv[0], start->argv, environ);
  _exit(127);
}

int RunArchiver(char** argv) {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  struct Start start = {argv, output[1]};
  // The parent waits until the child has called execve or _exit, so the stack can be ours.
  static char stack[16384] __attribute__((aligned(16)));
  const pid_t pid =
      clone(StartChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return -1;
  }
  char said[4096];
  while (read(output[0], said, sizeof said) > 0) {
  }
  close(output[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

char* ReadSmallFile(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) {
    if (fd >= 0) close(fd);
    return NULL;
  }
  // Read to the end: the files of /proc tell no size.
  size_t capacity = (size_t)status.st_size + 4096, used = 0;
  char* bytes = malloc(capacity);
  for (ssize_t n = 1; bytes != NULL && n > 0;) {
    if (used + 1 == capacity) {
      char* larger = realloc(bytes, capacity *= 2);
      if (larger == NULL) free(bytes);
      bytes = larger;
      if (bytes == NULL) break;
    }
    n = read(fd, bytes + used, capacity - used - 1);
    if (n < 0) {
      free(bytes);
      bytes = NULL;
    }
    if (n > 0) used += (size_t)n;
  }
  close(fd);
  if (bytes == NULL) return NULL;
  bytes[used] = '\0';
  *size = used;
  return bytes;
}
