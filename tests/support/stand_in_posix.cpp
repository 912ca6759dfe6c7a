#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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

void RaiseSignal(int signal_number) { raise(signal_number); }

}  // namespace quillox::testing
