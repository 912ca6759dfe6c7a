#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "tests/support/stand_in.h"

namespace quillox::testing {

std::vector<int> InheritedDescriptors() {
  std::vector<int> inherited;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) inherited.push_back(fd);
  }
  return inherited;
}

std::string PipeSignalDisposition() {
  struct sigaction pipe_action = {};
  sigaction(SIGPIPE, nullptr, &pipe_action);
  return pipe_action.sa_handler == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE default";
}

void LeaveChildBehind() {
  if (fork() == 0) {
    sleep(30);
    _exit(0);
  }
}

void LeaveStubbornChild(const std::string& pid_file) {
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGTERM, SIG_IGN);
    WriteWhole(pid_file, std::to_string(getpid()));
    sleep(60);
    _exit(0);
  }
  // Its pid is there before this process goes on.
  for (int waited = 0; waited < 5000 && access(pid_file.c_str(), F_OK) != 0; ++waited) usleep(1000);
}

namespace {

int g_signals_file = -1;

void RecordTermination(int) {
  const char line[] = "TERM\n";
  if (write(g_signals_file, line, sizeof line - 1) < 0) return;
}

}  // namespace

void LeaveEscapingChild(const std::string& pid_file) {
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    g_signals_file = open((pid_file + ".signals").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    signal(SIGTERM, RecordTermination);
    WriteWhole(pid_file, std::to_string(getpid()));
    for (int slept = 0; slept < 60; ++slept) sleep(1);
    _exit(0);
  }
  for (int waited = 0; waited < 5000 && access(pid_file.c_str(), F_OK) != 0; ++waited) usleep(1000);
}

long CurrentPid() { return getpid(); }

long ParentPid() { return getppid(); }

void WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
    close(fd);
    rename(part.c_str(), path.c_str());
    return;
  }
  close(fd);
}

void IgnoreTerminationSignal() { signal(SIGTERM, SIG_IGN); }

void RaiseSignal(int signal_number) { raise(signal_number); }

}  // namespace quillox::testing
