#include "platform/process.h"

#include <errno.h>

#include <algorithm>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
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
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  sigaction(SIGPIPE, &ignore, &previous);
  g_caller_ignored_sigpipe = previous.sa_handler == SIG_IGN;
  // A caller that ignores SIGCHLD would have the archiver reaped unseen, and its exit code lost.
  signal(SIGCHLD, SIG_DFL);
}

void PrintLines(const std::vector<std::string>& cp866_lines) {
  std::string text;
  for (const std::string& line : cp866_lines) text += line + "\n";
  // One write for them all: each call costs as much as the rest of the printing.
  WriteAll(1, LocaleIsUtf8() ? Utf8FromCp866(text) : text);
}

void PrintLine(const std::string& cp866_text) { PrintLines({cp866_text}); }

void PrintNativeLine(const std::string& text) { WriteAll(1, text + "\n"); }

std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words) {
  // The boundaries of the words are known: joining them into one line and
  // splitting it again would let a quote or a blank in a path move them.
  std::vector<std::string> arguments = SplitCommandWords(command);
  arguments.insert(arguments.end(), words.begin(), words.end());
  return arguments;
}

std::optional<uint32_t> RunProgram(const std::string& command, const std::vector<std::string>& words) {
  std::vector<std::string> arguments = ProgramArguments(command, words);
  // A command without a word would make the bundle's path the program.
  if (arguments.size() == words.size()) return std::nullopt;
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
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

namespace {

// What posix_spawnp would make of the file at `path`.
std::string ProblemWithProgram(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "there is no such file";
  if (!S_ISREG(st.st_mode)) return "it is not a file";
  if (access(path.c_str(), X_OK) != 0) return "it is not executable";
  return std::string();
}

}  // namespace

ProgramLookup FindProgram(const std::string& command) {
  const std::vector<std::string> words = SplitCommandWords(command);
  if (words.empty()) return {"", "the command is empty"};
  const std::string& program = words[0];
  if (program.find('/') != std::string::npos) return {program, ProblemWithProgram(program)};
  const char* search = getenv("PATH");
  // posix_spawnp's own search path when PATH is unset.
  std::string path = search ? search : "/bin:/usr/bin";
  for (size_t start = 0;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + program;
    if (ProblemWithProgram(candidate).empty()) return {candidate, ""};
    if (end == path.size()) break;
    start = end + 1;
  }
  return {program, "it is in no directory of PATH (" + path + ")"};
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

bool ProcessExists(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void EndProcess(uint32_t exit_code) { exit(static_cast<int>(exit_code)); }

}  // namespace quillox
