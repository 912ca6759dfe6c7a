#include <errno.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox::testing {
namespace {

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the program with `output` as its standard output, in `dir`, through
// posix_spawn: a fork would copy the page tables of this process, which a
// sanitizer's shadow memory makes large, for every run a test makes. -1 where
// it cannot be started.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, int output) {
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = env;
  std::vector<char*> arg_pointers = CStrings(args);
  std::vector<char*> env_pointers = CStrings(environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  // The search uses this process's PATH; the program gets `env` alone.
  const int error = posix_spawnp(&pid, arg_pointers[0], &actions, nullptr, arg_pointers.data(),
                                 env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

}  // namespace

const bool kPosix = true;
const char kExecutableSuffix[] = "";
const char kLineEnd[] = "\n";

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir) {
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const pid_t pid = Spawn(argv, env, dir, output[1]);
  close(output[1]);
  ProcessResult result;
  if (pid < 0) {
    close(output[0]);
    result.exit_code = 127;
    return result;
  }
  char buffer[4096];
  ssize_t got;
  while ((got = read(output[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) result.output.append(buffer, got);
  }
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

ProcessResult RunProcessKilled(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, const std::string& dir,
                               long delay_us) {
  // Orphans of the killed run, its archiver among them, come to this process.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = Spawn(argv, env, dir, null_fd);
  close(null_fd);
  if (pid < 0) throw std::runtime_error("spawn");
  const struct timespec delay = {delay_us / 1000000, delay_us % 1000000 * 1000};
  nanosleep(&delay, nullptr);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  ProcessResult result;
  result.exit_code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return result;
}

namespace {

// `env` with libfaketime preloaded, its clock beginning at `local_time`:
// libfaketime itself rather than its wrapper, whose semaphore, named by its
// process number, collides with any that a crashed process left behind.
std::vector<std::string> FakedEnvironment(const std::string& local_time,
                                          const std::vector<std::string>& env) {
  std::vector<std::string> faked = {"LD_PRELOAD=" FAKETIME_LIBRARY, "FAKETIME=@" + local_time};
  for (const std::string& entry : env) {
    if (entry.rfind("LD_PRELOAD=", 0) == 0) {
      faked[0] += " " + entry.substr(11);
    } else {
      faked.push_back(entry);
    }
  }
  return faked;
}

}  // namespace

ProcessResult RunProcessAt(const std::string& local_time, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& dir) {
  return RunProcess(argv, FakedEnvironment(local_time, env), dir);
}

ProcessResult RunProcessAs(int user, const std::string& local_time,
                           const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& dir) {
  // setpriv itself runs without the faked clock: libfaketime's shared memory,
  // made in setpriv as root, would be closed to the program it starts.
  const std::string id = std::to_string(user);
  std::vector<std::string> as = {
      "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "env", "-i"};
  const std::vector<std::string> program_env =
      local_time.empty() ? env : FakedEnvironment(local_time, env);
  as.insert(as.end(), program_env.begin(), program_env.end());
  as.insert(as.end(), argv.begin(), argv.end());
  return RunProcess(as, {"PATH=/usr/bin:/bin"}, dir);
}

ProcessResult RunCommandLine(const std::string&, const std::vector<std::string>&,
                             const std::string&) {
  throw std::logic_error("a command line as one string is a Windows thing");
}

std::string ShortPath(const std::string& dir) { return dir; }

long long AllocatedBytes(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_blocks) * 512 : -1;
}

bool SetLastWriteTime(const std::string& path, const std::string& local_time) {
  // The runs' zone is UTC: set at once, without a process for each file.
  if (SetLastWriteTimeUtc(path, local_time)) return true;
  return RunProcess({"touch", "-d", local_time, path}, {"PATH=/usr/bin:/bin", "TZ=UTC0"}, "/")
             .exit_code == 0;
}

bool SetLastWriteTimeUtc(const std::string& path, const std::string& utc_time) {
  struct tm fields = {};
  if (std::sscanf(utc_time.c_str(), "%d-%d-%d %d:%d:%d", &fields.tm_year, &fields.tm_mon,
                  &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec) != 6) {
    return false;
  }
  fields.tm_year -= 1900;
  fields.tm_mon -= 1;
  const struct timespec written[2] = {{timegm(&fields), 0}, {timegm(&fields), 0}};
  return utimensat(AT_FDCWD, path.c_str(), written, 0) == 0;
}

std::string SetUserTimeFormat(const std::string&) {
  throw std::logic_error("the user's time format is a Windows setting");
}

intptr_t OpenInheritableMark(const std::string&) {
  throw std::logic_error("an inheritable handle is a Windows thing");
}

void CloseMark(intptr_t) {}

bool ProcessGone(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0) return true;
  // A zombie whose reaper is slow to take it runs no more.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

void SendSignal(long pid, int signal_number) { kill(static_cast<pid_t>(pid), signal_number); }

bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0666) == 0; }

bool MakeSocket(const std::string& path) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  path.copy(address.sun_path, path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  // The name stays once the socket is closed.
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

bool HasLocale(const std::string& name) {
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

std::optional<std::string> ReadAsAMailer(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) {
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  if (got < 0) return std::nullopt;
  return bytes;
}

bool RunsAsRoot() { return geteuid() == 0; }

bool SetOwner(const std::string& path, int user) {
  return lchown(path.c_str(), static_cast<uid_t>(user), static_cast<gid_t>(user)) == 0;
}

std::string OwnerOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "none";
  return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
}

}  // namespace quillox::testing
