/* The floor of a whole log-off run: the system work that a run cannot do
 * without, done plainly. It checks that the packet exists, names its own
 * directory, reads the configuration whole and the packet's header, writes
 * the banner and the progress line, takes the local time (the time zone),
 * makes or finds the filebox, lists it with a stat of each bundle-named
 * entry, starts the archiver with posix_spawnp (input on /dev/null, output
 * and error into a pipe that it reads to its end, no other descriptor, a
 * session of its own, SIGPIPE at its default), waits for it and writes the
 * repack flag.
 *   floor_run CONFIG PACKET FILEBOX FLAG PROGRAM [ARGUMENTS...] */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static int IsBundleName(const char* name) {
  const char* dot = strrchr(name, '.');
  return dot != NULL && strlen(dot) == 4 && strchr("MTWFS", dot[1]) != NULL;
}

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  struct stat status;
  if (stat(argv[2], &status) != 0) return 3;
  char self[4096];
  if (readlink("/proc/self/exe", self, sizeof self) < 0) return 3;

  char config[65536];
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, config, sizeof config) < 0) return 3;
  close(fd);
  char header[60];
  fd = open(argv[2], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || read(fd, header, sizeof header) < 0) return 3;
  close(fd);

  static const char banner[240] = {0};
  if (write(1, banner, sizeof banner) < 0) return 3;
  const char progress[] = "Create(update) bandle for 2:463/52.0.\n";
  if (write(1, progress, sizeof progress - 1) < 0) return 3;

  const time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  mkdir(argv[3], 0777);
  DIR* dir = opendir(argv[3]);
  if (dir == NULL) return 3;
  struct dirent* entry;
  while ((entry = readdir(dir)) != NULL) {
    if (IsBundleName(entry->d_name)) fstatat(dirfd(dir), entry->d_name, &status, 0);
  }
  closedir(dir);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return 3;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, output[1], 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
  pid_t pid;
  if (posix_spawnp(&pid, argv[5], &actions, &attributes, argv + 5, environ) != 0) {
    perror(argv[5]);
    return 127;
  }
  close(output[1]);
  char said[4096];
  while (read(output[0], said, sizeof said) > 0) {
  }
  close(output[0]);
  int exit_status;
  if (waitpid(pid, &exit_status, 0) != pid) return 127;
  if (!WIFEXITED(exit_status) || WEXITSTATUS(exit_status) != 0) return 1;

  fd = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return 3;
  const char flag[] = "This flag greated Quillox.\r\n";
  if (write(fd, flag, sizeof flag - 1) < 0) return 3;
  close(fd);
  return 0;
}
