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

#include "platform/files.h"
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

// What the kernel makes of a file that begins with "#!": the interpreter it
// starts, or, in the answer, why it cannot. A file without "#!" runs through
// /bin/sh, as execvp and shells run it.
std::string ProblemWithInterpreter(const std::string& path) {
  // The kernel reads no more than this of the line either.
  constexpr size_t kLineLimit = 256;
  std::string head;
  ReadFileChunks(path, [&head](std::string_view chunk) {
    head.append(chunk.substr(0, kLineLimit - head.size()));
    return head.size() < kLineLimit;
  });
  if (head.rfind("#!", 0) != 0) return std::string();
  const std::string line = head.substr(2, head.find('\n') - 2);
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return "its #! line names no interpreter";
  const std::string interpreter = line.substr(start, line.find_first_of(" \t", start) - start);
  if (interpreter.find('\r') != std::string::npos) {
    return "its #! line ends in a carriage return (DOS line ends), so the system looks for the "
           "interpreter '" +
           interpreter.substr(0, interpreter.find('\r')) + "' followed by a carriage return";
  }
  if (line.find('\r') != std::string::npos) {
    return "its #! line ends in a carriage return (DOS line ends), which the interpreter " +
           interpreter + " gets at the end of its last argument";
  }
  struct stat st;
  if (stat(interpreter.c_str(), &st) != 0) {
    return "its #! line names the interpreter " + interpreter + ", and there is no such file";
  }
  if (!S_ISREG(st.st_mode) || access(interpreter.c_str(), X_OK) != 0) {
    return "its #! line names the interpreter " + interpreter + ", which is not an executable file";
  }
  return std::string();
}

// What posix_spawnp would make of the file at `path`.
std::string ProblemWithProgram(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "there is no such file";
  if (!S_ISREG(st.st_mode)) return "it is not a file";
  if (access(path.c_str(), X_OK) != 0) return "it is not executable";
  return ProblemWithInterpreter(path);
}

}  // namespace

ProgramLookup FindProgram(const std::string& command) {
  const std::vector<std::string> words = SplitCommandWords(command);
  if (words.empty()) return {"", "the command is empty"};
  const std::string& program = words[0];
  if (program.find('/') != std::string::npos) {
    return {program, ProblemWithProgram(program), false, program[0] != '/'};
  }
  const char* search = getenv("PATH");
  // posix_spawnp's own search path when PATH is unset.
  std::string path = search ? search : "/bin:/usr/bin";
  // A directory searched first that depends on the current directory may hold
  // another program of the name there.
  bool relative = false;
  for (size_t start = 0;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    relative = relative || dir[0] != '/';
    const std::string candidate = dir + "/" + program;
    // The first executable file is the one started, whatever its #! line says.
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0) {
      return {candidate, ProblemWithProgram(candidate), true, relative};
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return {program, "it is in no directory of PATH (" + path + ")", true, false};
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

uint32_t ParentProcessId() { return static_cast<uint32_t>(getppid()); }

namespace {

// The fields of /proc/PID/stat after the program's name, which may hold
// blanks and parentheses itself: the third of them is the parent's id.
std::vector<std::string> ProcessStatFields(uint32_t pid) {
  std::string text;
  if (ReadWholeFile("/proc/" + std::to_string(pid) + "/stat", &text) != ReadResult::kRead) return {};
  const size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return {};
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = name_end + 1; i < text.size(); ++i) {
    if (text[i] != ' ' && text[i] != '\n') {
      field += text[i];
    } else if (!field.empty()) {
      fields.push_back(field);
      field.clear();
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

std::optional<int64_t> FieldNumber(const std::vector<std::string>& fields, size_t index) {
  if (index >= fields.size()) return std::nullopt;
  char* end = nullptr;
  const long long value = strtoll(fields[index].c_str(), &end, 10);
  if (end == fields[index].c_str() || *end != '\0') return std::nullopt;
  return value;
}

}  // namespace

uint32_t ParentProcessIdOf(uint32_t pid) {
  const std::optional<int64_t> parent = FieldNumber(ProcessStatFields(pid), 1);
  return parent && *parent > 0 ? static_cast<uint32_t>(*parent) : 0;
}

std::optional<int64_t> ProcessAgeSeconds(uint32_t pid) {
  // The start is counted in clock ticks since boot, field 22 of stat.
  const std::optional<int64_t> start_ticks = FieldNumber(ProcessStatFields(pid), 19);
  std::string uptime;
  if (!start_ticks || ReadWholeFile("/proc/uptime", &uptime) != ReadResult::kRead) return std::nullopt;
  const long ticks_per_second = sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return std::nullopt;
  const int64_t up_seconds = static_cast<int64_t>(strtod(uptime.c_str(), nullptr));
  return up_seconds - *start_ticks / ticks_per_second;
}

bool ProcessExists(uint32_t pid) {
  if (pid == 0 || pid > static_cast<uint32_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

void EndProcess(uint32_t exit_code) { exit(static_cast<int>(exit_code)); }

}  // namespace quillox
