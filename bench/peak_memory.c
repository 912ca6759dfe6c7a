/* Runs a command, its output on /dev/null, and writes two peaks of resident
 * memory in KiB to REPORT: the command's own process's, and the largest of
 * the processes it started (0 where it started none).
 *   peak_memory REPORT PROGRAM [ARGUMENTS...]   (PROGRAM with its path)
 * It follows the command and all it starts as a debugger does, stopping each
 * process at its exit, where /proc still shows its peak (VmHWM). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// The peak of the process of thread `tid` and that process's id.
static long PeakKib(pid_t tid, pid_t* process) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)tid);
  FILE* status = fopen(path, "r");
  if (status == NULL) return 0;
  char line[256];
  long peak = 0, tgid = 0;
  while (fgets(line, sizeof line, status)) {
    sscanf(line, "Tgid: %ld", &tgid);
    sscanf(line, "VmHWM: %ld kB", &peak);
  }
  fclose(status);
  *process = (pid_t)tgid;
  return peak;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const pid_t command = fork();
  if (command < 0) return 127;
  if (command == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 1);
    ptrace(PTRACE_TRACEME, 0, NULL, NULL);
    raise(SIGSTOP);
    execv(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status;
  if (waitpid(command, &status, 0) != command || !WIFSTOPPED(status)) return 127;
  ptrace(PTRACE_SETOPTIONS, command, NULL,
         (void*)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_TRACECLONE |
                       PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_EXITKILL));
  ptrace(PTRACE_CONT, command, NULL, NULL);

  long own = 0, started = 0;
  int exit_code = 127;
  for (;;) {
    const pid_t who = waitpid(-1, &status, __WALL);
    if (who < 0 && errno == EINTR) continue;
    if (who < 0) break;  // every process followed has ended
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      if (who == command)
        exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      continue;
    }
    if (!WIFSTOPPED(status)) continue;
    int deliver = 0;
    if (status >> 16 == PTRACE_EVENT_EXIT) {
      pid_t process = 0;
      const long peak = PeakKib(who, &process);
      if (process == command && peak > own) own = peak;
      if (process != command && peak > started) started = peak;
    } else if (status >> 16 == 0 && WSTOPSIG(status) != SIGSTOP) {
      deliver = WSTOPSIG(status);  // a signal for the process, not a stop of the following
    }
    ptrace(PTRACE_CONT, who, NULL, (void*)(long)deliver);
  }
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) return 1;
  fprintf(report, "%ld %ld\n", own, started);
  fclose(report);
  return exit_code;
}
