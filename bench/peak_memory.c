/* Runs a command, its output on /dev/null, and writes its peak resident
 * memory in KiB, the larger of its own and its children's, to REPORT.
 *   peak_memory REPORT PROGRAM [ARGUMENTS...]   (PROGRAM with its path)
 * A small static program of its own: a child that the kernel starts from a
 * process counts that process's memory in its peak. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0) {
    perror(argv[2]);
    return 127;
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) return 1;
  fprintf(report, "%ld\n", usage.ru_maxrss);
  fclose(report);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
