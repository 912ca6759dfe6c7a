#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/posix/command_words.h"
#include "platform/posix/descendants.h"
#include "platform/posix/posix_util.h"
#include "platform/text.h"

extern char** environ;

namespace quillox {
namespace {

// Whether the caller had SIGPIPE ignored before InitProcess ignored it.
bool g_caller_ignored_sigpipe = false;

// Only wakes the wait for the program's output when the program ends.
void OnChildSignal(int) {}

}  // namespace

void InitProcess() {
  // A descriptor that the caller closed would go to the next file opened:
  // console text would land in the run log.
  // One call asks after all three.
  pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  poll(standard, 3, 0);
  for (int fd = 0; fd <= 2; ++fd) {
    if ((standard[fd].revents & POLLNVAL) == 0) continue;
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
}

void PrintLines(const std::vector<std::string>& cp866_lines) {
  std::string text;
  for (const std::string& line : cp866_lines) text += line + "\n";
  // One write for them all: each call costs as much as the rest of the printing.
  WriteAll(1, LocaleIsUtf8() ? Utf8FromCp866(text) : text);
}

void PrintLine(const std::string& cp866_text) { PrintLines({cp866_text}); }

void PrintNativeLine(const std::string& text) { WriteAll(1, text + "\n"); }

void PrintNativeLines(const std::vector<std::string>& lines) {
  for (const std::string& block : OutputBlocks(lines, "\n")) WriteAll(1, block);
}

std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words) {
  // The boundaries of the words are known: joining them into one line and
  // splitting it again would let a quote or a blank in a path move them.
  std::vector<std::string> arguments = SplitCommandWords(command);
  arguments.insert(arguments.end(), words.begin(), words.end());
  return arguments;
}

namespace {

// The signals a stop comes by, and whether this process handles each.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
bool g_handles_stop[3] = {};

volatile sig_atomic_t g_stop_signal = 0;
// The process group of the program that RunProgram runs; 0 while none runs.
volatile sig_atomic_t g_program_group = 0;

void OnStopSignal(int signal_number) {
  const int saved_errno = errno;
  if (g_stop_signal == 0) g_stop_signal = signal_number;
  const pid_t group = g_program_group;
  if (group > 0) kill(-group, signal_number);
  errno = saved_errno;
}

// How long the program and what it started have after SIGTERM before SIGKILL.
constexpr int kGraceMilliseconds = 3000;
// How often the end of the program's group is looked for once it has been told to stop.
constexpr int kGroupPollMilliseconds = 20;

int64_t NowMilliseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// What the child needs, all made before the fork: it may only make system calls.
struct SpawnPlan {
  std::vector<const char*> paths;  // where to try the program, in turn
  char** argv = nullptr;
  std::vector<char*> shell_argv;  // "/bin/sh", the program's path (filled in the child), argv[1...]
  sigset_t caller_mask;
  int output = -1;         // the pipe's writing end
  pid_t parent = 0;        // this process
  volatile int error = 0;  // why no program could be started
};

// The child of the spawn, on a small stack of its own, sharing the parent's
// memory until execve: async-signal-safe calls only.
int SpawnChild(void* argument) {
  SpawnPlan& plan = *static_cast<SpawnPlan*>(argument);
  struct sigaction defaults = {};
  defaults.sa_handler = SIG_DFL;
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    if (g_handles_stop[i]) sigaction(kStopSignals[i], &defaults, nullptr);
  }
  sigaction(SIGCHLD, &defaults, nullptr);
  if (!g_caller_ignored_sigpipe) sigaction(SIGPIPE, &defaults, nullptr);
  // A run killed outright takes its archiver along: nothing writes into the
  // filebox after it, unbounded by ArcTimeout.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != plan.parent) _exit(127);
  setsid();
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd > 0) dup2(null_fd, 0);
  dup2(plan.output, 1);
  dup2(plan.output, 2);
  // Nor any file the caller left open to this process: an archiver's child
  // holding the tosser's pipe would keep the tosser waiting.
  if (syscall(SYS_close_range, 3u, ~0u, 0u) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  sigprocmask(SIG_SETMASK, &plan.caller_mask, nullptr);
  int error = ENOENT;
  for (const char* path : plan.paths) {
    execve(path, plan.argv, environ);
    if (errno == ENOEXEC) {
      // A script without "#!": what execvp and every shell do with it.
      plan.shell_argv[1] = const_cast<char*>(path);
      execve("/bin/sh", plan.shell_argv.data(), environ);
    }
    // The next directory of PATH may hold one that starts.
    if (errno != ENOENT && errno != ENOTDIR) error = errno;
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) break;
  }
  plan.error = error;
  _exit(127);
}

// The files to try for the program, PATH searched as execvp searches it.
std::vector<std::string> ProgramPaths(const std::string& program) {
  if (program.find('/') != std::string::npos) return {program};
  const char* search = getenv("PATH");
  const std::string path = search ? search : "/bin:/usr/bin";
  std::vector<std::string> paths;
  for (size_t start = 0;;) {
    const size_t end = std::min(path.find(':', start), path.size());
    const std::string dir = path.substr(start, end - start);
    paths.push_back((dir.empty() ? "." : dir) + "/" + program);
    if (end == path.size()) break;
    start = end + 1;
  }
  return paths;
}

// Starts the program in a session of its own; its pid, or -1.
pid_t Spawn(std::vector<std::string>& arguments, int output, const sigset_t& caller_mask) {
  const std::vector<std::string> paths = ProgramPaths(arguments[0]);
  SpawnPlan plan;
  for (const std::string& path : paths) plan.paths.push_back(path.c_str());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  plan.argv = argv.data();
  static char shell[] = "/bin/sh";
  plan.shell_argv = {shell, nullptr};
  plan.shell_argv.insert(plan.shell_argv.end(), argv.begin() + 1, argv.end());
  plan.caller_mask = caller_mask;
  plan.output = output;
  plan.parent = getpid();
  // The parent waits until the child has called execve or _exit, so its stack can be ours.
  alignas(16) static char stack[32768];
  const pid_t pid =
      clone(SpawnChild, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  if (pid < 0) return -1;
  if (plan.error != 0) {
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return -1;
  }
  return pid;
}

// The output kept: its last kProgramOutputKept bytes.
void Keep(ProgramResult& result, std::string_view bytes) {
  result.output += bytes;
  if (result.output.size() > kProgramOutputKept) {
    result.output.erase(0, result.output.size() - kProgramOutputKept);
    result.output_cut = true;
  }
}

// Reads what the pipe holds; false once it has ended.
bool ReadOutput(int fd, ProgramResult& result) {
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0) return errno == EINTR || errno == EAGAIN;
  Keep(result, std::string_view(buffer, static_cast<size_t>(got)));
  return got > 0;
}

// What is in the pipe now, without waiting for writers that live on.
void DrainOutput(int fd, ProgramResult& result) {
  pollfd ready = {fd, POLLIN, 0};
  while (poll(&ready, 1, 0) > 0 && (ready.revents & (POLLIN | POLLHUP)) != 0) {
    if (!ReadOutput(fd, result)) break;
  }
}

// Waits for the output or a signal (the program's end, a stop) at most
// `milliseconds` (-1: without limit), the stop signals and SIGCHLD let in
// only meanwhile. Returns whether the pipe has something to read.
bool WaitForOutput(int fd, int64_t milliseconds, const sigset_t& wait_mask) {
  pollfd ready = {fd, POLLIN, 0};
  timespec limit = {static_cast<time_t>(milliseconds / 1000),
                    static_cast<long>(milliseconds % 1000) * 1000000};
  const int got = ppoll(&ready, fd >= 0 ? 1 : 0, milliseconds < 0 ? nullptr : &limit, &wait_mask);
  return got > 0 && fd >= 0 && (ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// Sends the signal to every process that this one started and that still
// runs, however far down and whatever its session: an archiver's child that
// left the archiver's group is reached too.
void SignalDescendants(int signal_number) {
  for (const pid_t pid : LivingDescendants(getpid(), ListProcesses())) kill(pid, signal_number);
}

// True once nothing that this process started runs; the children that
// ended meanwhile are collected. Only once the program itself was collected:
// a wait for any child could take its exit status.
bool NothingLeftOf(pid_t group) {
  const std::vector<ProcessEntry> processes = ListProcesses();
  for (const pid_t ended : EndedChildren(getpid(), processes)) waitpid(ended, nullptr, WNOHANG);
  return kill(-group, 0) != 0 && LivingDescendants(getpid(), processes).empty();
}

uint32_t ExitCode(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

void InstallStopHandlers() {
  struct sigaction handler = {};
  handler.sa_handler = OnStopSignal;
  handler.sa_flags = SA_RESTART;
  sigemptyset(&handler.sa_mask);
  for (size_t i = 0; i < std::size(kStopSignals); ++i) {
    struct sigaction previous = {};
    sigaction(kStopSignals[i], &handler, &previous);
    g_handles_stop[i] = previous.sa_handler != SIG_IGN;
    // A caller's nohup stays in force.
    if (!g_handles_stop[i]) sigaction(kStopSignals[i], &previous, nullptr);
  }
}

int StopSignal() { return g_stop_signal; }

ProgramResult RunProgram(const std::string& command, const std::vector<std::string>& words,
                         uint32_t timeout_seconds) {
  ProgramResult result;
  std::vector<std::string> arguments = ProgramArguments(command, words);
  // A command without a word would make the bundle's path the program.
  if (arguments.size() == words.size()) return result;

  // Held back but while waiting, so that neither a stop nor the program's end
  // can slip in between a look and the wait.
  sigset_t held;
  sigemptyset(&held);
  for (int signal_number : kStopSignals) sigaddset(&held, signal_number);
  sigaddset(&held, SIGCHLD);
  sigset_t caller_mask;
  sigprocmask(SIG_BLOCK, &held, &caller_mask);
  // The end of the program must end the wait, also where a child of its own
  // holds the pipe: a handler, since an ignored SIGCHLD wakes nothing (and a
  // caller that ignores it would have the program reaped unseen, its exit
  // code lost).
  struct sigaction child = {};
  child.sa_handler = OnChildSignal;
  child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&child.sa_mask);
  sigaction(SIGCHLD, &child, nullptr);
  sigset_t wait_mask = caller_mask;
  for (int signal_number : kStopSignals) sigdelset(&wait_mask, signal_number);
  sigdelset(&wait_mask, SIGCHLD);
  const auto finish = [&caller_mask](ProgramResult&& done) {
    g_program_group = 0;
    sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
    return std::move(done);
  };
  if (g_stop_signal != 0) {
    result.end = ProgramResult::End::kStopped;
    result.stop_signal = g_stop_signal;
    return finish(std::move(result));
  }

  // What the program starts and leaves behind comes to this process, not to
  // init: a stop can still find it, however it left the program's session.
  static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
  (void)subreaper;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return finish(std::move(result));
  const pid_t pid = Spawn(arguments, pipe_fds[1], caller_mask);
  close(pipe_fds[1]);
  int output = pipe_fds[0];
  if (pid < 0) {
    close(output);
    return finish(std::move(result));
  }
  // The child is its own session's leader: its group is its pid.
  g_program_group = pid;

  const int64_t started = NowMilliseconds();
  const int64_t deadline = timeout_seconds == 0 ? -1 : started + int64_t{timeout_seconds} * 1000;
  int64_t kill_at = -1;  // once told to stop: when SIGKILL follows
  bool ended = false;
  bool waited = false;  // a program just started has not ended yet
  int status = 0;
  for (;;) {
    if (!ended && waited) {
      const pid_t got = waitpid(pid, &status, WNOHANG);
      ended = got == pid || (got < 0 && errno == ECHILD);
    }
    if (ended && kill_at < 0 && g_stop_signal == 0) break;
    const int64_t now = NowMilliseconds();
    if (kill_at < 0 && g_stop_signal != 0) {
      // The handler has passed the signal on to the program's group.
      result.end = ProgramResult::End::kStopped;
      SignalDescendants(g_stop_signal);
      kill_at = now + kGraceMilliseconds;
    } else if (kill_at < 0 && deadline >= 0 && now >= deadline) {
      result.end = ProgramResult::End::kTimedOut;
      kill(-pid, SIGTERM);
      SignalDescendants(SIGTERM);
      kill_at = now + kGraceMilliseconds;
    }
    if (kill_at >= 0) {
      // Done once nothing it started is left; what lingers past the grace is killed.
      if (ended && NothingLeftOf(pid)) break;
      if (now >= kill_at) {
        kill(-pid, SIGKILL);
        SignalDescendants(SIGKILL);
        while (!ended && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ended = true;
        break;
      }
    }
    int64_t wait = -1;
    if (kill_at >= 0) {
      wait = ended ? std::min<int64_t>(kGroupPollMilliseconds, kill_at - now) : kill_at - now;
    } else if (deadline >= 0) {
      wait = deadline - now;
    }
    // Once the program has ended, its output is read only as far as it is there.
    if (ended && output >= 0) DrainOutput(output, result);
    if (WaitForOutput(ended ? -1 : output, wait, wait_mask) && !ReadOutput(output, result)) {
      close(output);
      output = -1;
    }
    waited = true;
  }
  if (output >= 0) {
    DrainOutput(output, result);
    close(output);
  }
  if (result.end == ProgramResult::End::kNotStarted) {
    result.end = ProgramResult::End::kExited;
    result.exit_code = ExitCode(status);
  }
  if (result.end == ProgramResult::End::kStopped) result.stop_signal = g_stop_signal;
  return finish(std::move(result));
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

uint32_t CurrentProcessId() {
  // A run never forks to go on as another process.
  static const uint32_t pid = static_cast<uint32_t>(getpid());
  return pid;
}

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
