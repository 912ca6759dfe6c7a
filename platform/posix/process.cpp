#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/text.h"
#include "platform/posix/command_words.h"
#include "platform/posix/posix_util.h"

extern char** environ;

namespace quillox {
namespace {

// Whether the caller had SIGPIPE ignored before InitProcess ignored it.
bool g_caller_ignored_sigpipe = false;

}  // namespace

void InitProcess() {
  // A descriptor that the caller closed would go to the next file opened:
  // console text would land in the run log.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null_fd > fd) {
      dup2(null_fd, fd);
      close(null_fd);
    }
  }
  setlocale(LC_ALL, "");
  struct sigaction previous = {};
  sigaction(SIGPIPE, nullptr, &previous);
  g_caller_ignored_sigpipe = previous.sa_handler == SIG_IGN;
  signal(SIGPIPE, SIG_IGN);
  // A caller that ignores SIGCHLD would have the archiver reaped unseen, and its exit code lost.
  signal(SIGCHLD, SIG_DFL);
  // The default slack of 50 us made each 1 ms pause of the run log 7 % longer.
  prctl(PR_SET_TIMERSLACK, 1UL);
}

void PrintLine(const std::string& cp866_text) {
  const std::string text = LocaleIsUtf8() ? Utf8FromCp866(cp866_text) : cp866_text;
  WriteAll(1, text + "\n");
}

std::optional<uint32_t> RunCommandLine(const std::string& command_line) {
  std::vector<std::string> words = SplitCommandWords(command_line);
  if (words.empty()) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Nor any file the caller left open to this process: an archiver's child
  // holding the tosser's pipe would keep the tosser waiting.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // A session of its own, and SIGPIPE as the caller left it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  short flags = POSIX_SPAWN_SETSID;
  if (!g_caller_ignored_sigpipe) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    flags |= POSIX_SPAWN_SETSIGDEF;
  }
  posix_spawnattr_setflags(&attributes, flags);

  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return std::nullopt;

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

void EndProcess(uint32_t exit_code) { exit(static_cast<int>(exit_code)); }

}  // namespace quillox
