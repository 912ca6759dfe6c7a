/* The floor of starting the archiver: start it as a run starts it (input on
 * /dev/null, output and error into a pipe read to its end, no inherited
 * descriptors, a session of its own, SIGPIPE at its default) and wait for its
 * exit code.
 *   floor_spawn PROGRAM [ARGUMENTS...]   (PROGRAM with its path) */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return 127;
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
  if (posix_spawn(&pid, argv[1], &actions, &attributes, argv + 1, environ) != 0) {
    perror(argv[1]);
    return 127;
  }
  close(output[1]);
  char said[4096];
  while (read(output[0], said, sizeof said) > 0) {
  }
  close(output[0]);
  int status;
  if (waitpid(pid, &status, 0) != pid) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
