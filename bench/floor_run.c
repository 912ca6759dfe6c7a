/* The floor of a whole log-off run: every step that a run must take, in
 * its order, done plainly in C. The banner, the program's own directory, the
 * configuration read whole, the packet's header, the progress line, the time
 * zone; where BUSYFLAG is given, the callers read from /proc and the link's
 * busy flag created, locked and written; the filebox made or listed (a stat
 * of each name that looks like a bundle or a private one), its lock, the
 * look at the bundle's name, a private directory; when adding, the bundle
 * held open, its first bytes and its ZIP directory read from its end (no
 * entry of the packet's name), and its copy into the private directory; the
 * packet read once for its size and CRC-32; the archiver started and waited
 * for; the check of its file (its first bytes, the end record and the
 * central directory read from its end, the packet with its size and CRC-32);
 * the publishing (for a new bundle the filebox's stamp and a rename that
 * replaces nothing, when adding the held bundle looked at again, an exchange
 * of the two names, the old one compared and unlinked), the private
 * directory removed, the repack flag where REPACKFLAG is given (as root,
 * given to its directory's owner) and the busy flag released (moved aside
 * to a name of the run's own, compared with the flag held, unlinked). It adds where the bundle is there, as a run does.
 *   floor_run CONFIG PACKET FILEBOX BUNDLE BUSYFLAG|- REPACKFLAG|- ARCHIVER [WORDS...]
 * The archiver gets its words, then the private bundle's path and PACKET.
 * Exit codes: 0 published; 1 the archiver failed; 3 a step failed; 4 the
 * bundle already holds the packet's name (a run would make a new one); 5
 * the check failed. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "floor_steps.h"

static const char kPrivatePrefix[] = ".quillox-";

static int IsBundleOrPrivateName(const char* name) {
  if (strncmp(name, kPrivatePrefix, sizeof kPrivatePrefix - 1) == 0) return 1;
  const char* dot = strrchr(name, '.');
  return dot != NULL && strlen(dot) == 4 && strchr("MTWFSmtwfs", dot[1]) != NULL;
}

// As root, a file made in another user's directory becomes that user's.
static int GiveToDirectoryOwner(int fd, const char* path) {
  if (geteuid() != 0) return 0;
  char dir[4200];
  const char* slash = strrchr(path, '/');
  snprintf(dir, sizeof dir, "%.*s", slash ? (int)(slash - path) : 1, slash ? path : ".");
  struct stat directory, own;
  if (stat(dir, &directory) != 0 || fstat(fd, &own) != 0) return -1;
  if (own.st_uid == directory.st_uid && own.st_gid == directory.st_gid) return 0;
  return fchown(fd, directory.st_uid, directory.st_gid);
}

static int WriteText(int fd, const char* text) {
  const size_t size = strlen(text);
  return write(fd, text, size) == (ssize_t)size ? 0 : -1;
}

// The parent's id in /proc/PID/stat, the field after the name's ")".
static long ParentOf(long pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  size_t size;
  char* text = ReadSmallFile(path, &size);
  const char* name_end = text ? strrchr(text, ')') : NULL;
  long parent = 0;
  if (name_end == NULL || sscanf(name_end + 1, " %*c %ld", &parent) != 1) parent = 0;
  free(text);
  return parent;
}

// The tosser, or the shell it ran the packer through and the tosser above it;
// the age of the last one (its start in its stat, against /proc/uptime).
static void ReadCallers(void) {
  const long caller = getppid();
  const long above = ParentOf(caller);
  ParentOf(above);
  size_t size;
  free(ReadSmallFile("/proc/uptime", &size));
}

// Whether the ZIP open at fd, `file_size` bytes long, holds the packet's name
// (with its size and CRC-32 where `size_and_crc`); -1 where it is no ZIP that
// can be read.
static int HoldsPacket(int fd, off_t file_size, const char* packet, int size_and_crc, uint64_t size,
                       uint32_t crc) {
  char magic[4];
  if (pread(fd, magic, 4, 0) != 4 || memcmp(magic, "PK\3\4", 4) != 0) return -1;
  struct ZipTail tail;
  if (ReadZipTail(fd, (uint64_t)file_size, &tail) != 0) return -1;
  const int holds = ZipHolds(&tail, packet, size_and_crc, size, crc);
  FreeZipTail(&tail);
  return holds;
}

static int SameFile(const struct stat* a, const struct stat* b) {
  return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

static int Unchanged(const struct stat* a, const struct stat* b) {
  return SameFile(a, b) && a->st_size == b->st_size && a->st_mtim.tv_sec == b->st_mtim.tv_sec &&
         a->st_mtim.tv_nsec == b->st_mtim.tv_nsec && a->st_ctim.tv_sec == b->st_ctim.tv_sec &&
         a->st_ctim.tv_nsec == b->st_ctim.tv_nsec;
}

// A new bundle's time: a second after the filebox's last new one, where that
// is later than now, kept in the stamp file's time.
static int Stamp(int box, int bundle) {
  const int stamp = openat(box, ".quillox-stamp", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat status;
  if (stamp < 0 || fstat(stamp, &status) != 0) return -1;
  struct timespec times[2] = {{time(NULL), 0}, {time(NULL), 0}};
  if (status.st_mtim.tv_sec + 1 > times[1].tv_sec) {
    times[0].tv_sec = times[1].tv_sec = status.st_mtim.tv_sec + 1;
    if (futimens(bundle, times) != 0) return -1;
  }
  const int set = futimens(stamp, times);
  return close(stamp) == 0 && set == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc < 8) return 2;
  const char* const config = argv[1];
  const char* const packet = argv[2];
  const char* const filebox = argv[3];
  const char* const bundle = argv[4];
  const char* const busy = strcmp(argv[5], "-") == 0 ? NULL : argv[5];
  const char* const repack = strcmp(argv[6], "-") == 0 ? NULL : argv[6];

  static const char banner[560] = {0};
  if (write(1, banner, sizeof banner) < 0) return 3;
  struct stat status;
  if (stat(packet, &status) != 0) return 3;
  char self[4096];
  if (readlink("/proc/self/exe", self, sizeof self) < 0) return 3;
  size_t size;
  char* text = ReadSmallFile(config, &size);
  if (text == NULL || strstr(text, "[general]") == NULL) return 3;
  free(text);
  char header[60];
  int fd = open(packet, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, header, sizeof header) != sizeof header) return 3;
  close(fd);
  if (WriteText(1, "Create(update) bandle for 2:463/52.0.\n") != 0) return 3;
  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);

  int flag = -1;
  if (busy) {
    ReadCallers();
    flag = open(busy, O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0666);
    struct flock lock = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    char line[32];
    snprintf(line, sizeof line, "%ld quillox\n", (long)getpid());
    if (flag < 0 || fcntl(flag, F_OFD_SETLK, &lock) != 0 || WriteText(flag, line) != 0) return 3;
  }

  if (mkdir(filebox, 0777) != 0) {
    DIR* dir = opendir(filebox);
    if (dir == NULL) return 3;
    for (struct dirent* entry; (entry = readdir(dir)) != NULL;) {
      if (IsBundleOrPrivateName(entry->d_name)) fstatat(dirfd(dir), entry->d_name, &status, 0);
    }
    closedir(dir);
  }
  const int box = open(filebox, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (box < 0 || flock(box, LOCK_EX | LOCK_NB) != 0) return 3;
  const int adding = fstatat(box, bundle, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                     S_ISREG(status.st_mode) && status.st_nlink == 1;

  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  unsigned char random[12];
  if (getrandom(random, sizeof random, 0) != sizeof random) return 3;
  char private_dir[64];
  int length = snprintf(private_dir, sizeof private_dir, "%s%ld.", kPrivatePrefix, (long)getpid());
  for (size_t i = 0; i < sizeof random; ++i) private_dir[length++] = kLetters[random[i] % 62];
  private_dir[length] = '\0';
  if (mkdirat(box, private_dir, 0700) != 0) return 3;
  char work[4200];
  snprintf(work, sizeof work, "%s/%s", private_dir, bundle);

  int held = -1;
  struct stat copied;
  if (adding) {
    held = openat(box, bundle, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (held < 0 || fstat(held, &copied) != 0 || !S_ISREG(copied.st_mode) || copied.st_nlink != 1) {
      return 3;
    }
    const int holds = HoldsPacket(held, copied.st_size, packet, 0, 0, 0);
    if (holds < 0) return 3;
    if (holds) return 4;
    const int copy = openat(box, work, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (copy < 0 || CopyFileData(held, copy, (uint64_t)copied.st_size) != 0 || close(copy) != 0) {
      return 3;
    }
  }

  fd = open(packet, O_RDONLY | O_CLOEXEC);
  uint64_t packet_size = 0;
  uint32_t crc = 0;
  char chunk[65536];
  for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0; packet_size += (uint64_t)n) {
    crc = Crc32(crc, chunk, (size_t)n);
  }
  if (fd < 0) return 3;
  close(fd);

  char** command = calloc((size_t)argc, sizeof *command);
  char work_path[8400];
  snprintf(work_path, sizeof work_path, "%s/%s", filebox, work);
  int words = 0;
  for (int i = 7; i < argc; ++i) command[words++] = argv[i];
  command[words++] = work_path;
  command[words++] = (char*)packet;
  if (RunArchiver(command) != 0) return 1;

  const int built = openat(box, work, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (built < 0 || fstat(built, &status) != 0 || !S_ISREG(status.st_mode) ||
      HoldsPacket(built, status.st_size, packet, 1, packet_size, crc) != 1) {
    return 5;
  }
  if (adding) {
    struct stat again, swapped;
    if (fstat(held, &again) != 0 || !Unchanged(&copied, &again) ||
        renameat2(box, work, box, bundle, RENAME_EXCHANGE) != 0 ||
        fstatat(box, work, &swapped, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(&copied, &swapped) ||
        unlinkat(box, work, 0) != 0) {
      return 3;
    }
    close(held);
  } else if (Stamp(box, built) != 0 || renameat2(box, work, box, bundle, RENAME_NOREPLACE) != 0) {
    return 3;
  }
  close(built);
  if (unlinkat(box, private_dir, AT_REMOVEDIR) != 0) return 3;
  close(box);

  if (repack) {
    fd = open(repack, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 && (GiveToDirectoryOwner(fd, repack) != 0 ||
                    WriteText(fd, "This flag greated Quillox.\r\n") != 0 || close(fd) != 0))
      return 3;
  }
  if (busy) {
    // Removed only while it is the flag held: moved aside to a name of the
    // run's own first, where what is there can be told from what was held.
    char aside[4200];
    const char* slash = strrchr(busy, '/');
    const int dir_length = slash ? (int)(slash - busy + 1) : 0;
    if (getrandom(random, sizeof random, 0) != sizeof random) return 3;
    length = snprintf(aside, sizeof aside, "%.*s%s%ld.", dir_length, busy, kPrivatePrefix,
                      (long)getpid());
    for (size_t i = 0; i < sizeof random; ++i) aside[length++] = kLetters[random[i] % 62];
    aside[length] = '\0';
    struct stat held_flag, named;
    if (fstat(flag, &held_flag) != 0 ||
        renameat2(AT_FDCWD, busy, AT_FDCWD, aside, RENAME_NOREPLACE) != 0 ||
        lstat(aside, &named) != 0 || !SameFile(&held_flag, &named) || unlink(aside) != 0) {
      return 3;
    }
    close(flag);
  }
  return 0;
}
