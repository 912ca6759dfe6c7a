// A stand-in for an archiver, for the end-to-end tests. Its options come first
// and are followed by the words that Quillox adds (the bundle path and the
// packets):
//   --record FILE  append every word received, one per line, and an empty line
//   --inherited    also record "open: N" for each descriptor above 2 it
//                  received, and "SIGPIPE ignored" or "SIGPIPE default"
//   --grow N       append N bytes to the bundle named by the first other word
//   --exit N       end with exit code N
//   --signal N     end by signal N
//   --child        leave a process behind that lives on for half a minute
//   --print        write on standard output and standard error
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<int> inherited;
  for (int fd = 3; fd < 1024; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) inherited.push_back(fd);
  }
  struct sigaction pipe_action = {};
  sigaction(SIGPIPE, nullptr, &pipe_action);

  std::string record;
  bool report_inherited = false;
  long grow = 0;
  int exit_code = 0;
  int signal_number = 0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else if (option == "--inherited") {
      report_inherited = true;
    } else if (option == "--grow" && i + 1 < argc) {
      grow = std::atol(argv[++i]);
    } else if (option == "--exit" && i + 1 < argc) {
      exit_code = std::atoi(argv[++i]);
    } else if (option == "--signal" && i + 1 < argc) {
      signal_number = std::atoi(argv[++i]);
    } else if (option == "--child") {
      if (fork() == 0) {
        sleep(30);
        _exit(0);
      }
    } else if (option == "--print") {
      std::cout << "ARCHIVER OUTPUT" << std::endl;
      std::cerr << "ARCHIVER ERROR" << std::endl;
    } else {
      break;
    }
  }
  if (!record.empty()) {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    for (int k = 1; k < argc; ++k) out << argv[k] << '\n';
    if (report_inherited) {
      for (int fd : inherited) out << "open: " << fd << '\n';
      out << (pipe_action.sa_handler == SIG_IGN ? "SIGPIPE ignored" : "SIGPIPE default") << '\n';
    }
    out << '\n';
  }
  if (grow > 0 && i < argc) {
    std::ofstream bundle(argv[i], std::ios::app | std::ios::binary);
    bundle << std::string(grow, 'z');
  }
  if (signal_number != 0) raise(signal_number);
  return exit_code;
}
