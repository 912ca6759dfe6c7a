#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillox::testing {

struct ProcessResult {
  int exit_code = -1;  // 128 + N for a process ended by signal N
  std::string output;  // all it wrote on standard output
  // Windows, from RunProcessKilled: the processes that the killed program had
  // started and that neither ended with it nor by themselves within seconds
  // (one held suspended, say), which were then ended.
  int left_running = 0;
};

// Runs a program found on PATH (or by its path) in `dir` with exactly the
// environment `env` ("NAME=value" entries) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir);

// RunProcess with the program's clock, and that of the programs it starts,
// beginning at `local_time` ("YYYY-MM-DD hh:mm:ss"), as faketime sets it.
ProcessResult RunProcessAt(const std::string& local_time, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& dir);

// POSIX only, from a process run as root: RunProcess as the user id given,
// its group the same number and no other groups, as setpriv sets them, with
// the clock of RunProcessAt unless `local_time` is empty.
ProcessResult RunProcessAs(int user, const std::string& local_time,
                           const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& dir);

// RunProcess, the program killed by SIGKILL (Windows: TerminateProcess, exit
// code 137) `delay_us` microseconds after its start unless it ended first;
// then waits for every process it left behind (POSIX: this process becomes
// their parent), so that nothing it started still writes. Not for tests that
// run processes from several threads.
ProcessResult RunProcessKilled(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, const std::string& dir,
                               long delay_us);

// Windows only: opens the file at `path`, created where missing, with a
// handle that every process started afterwards with inheritance inherits,
// as a caller that leaves one of its files inheritable; shared for reading
// and writing, not for deletion, so that the file cannot be deleted while any
// process holds it. It stays open until CloseMark.
intptr_t OpenInheritableMark(const std::string& path);
void CloseMark(intptr_t mark);

// What differs between the systems that the tests run on.
extern const bool kPosix;               // false under Windows
extern const char kExecutableSuffix[];  // ".exe" under Windows
extern const char kLineEnd[];           // of the console's lines

// The file name of a program: "quillox.exe" for "quillox" under Windows.
inline std::string Executable(const std::string& name) { return name + kExecutableSuffix; }

// The form of a directory path that the run hands to the archiver.
std::string ShortPath(const std::string& dir);

// Sets the last-write time of a file or a directory, in local time, as
// `touch -d` does; the time zone is the runs' own (UTC).
bool SetLastWriteTime(const std::string& path, const std::string& local_time);

// Windows only: runs a command line exactly as written (UTF-8), as a caller
// hands it to CreateProcessW; otherwise as RunProcess.
ProcessResult RunCommandLine(const std::string& utf8_command_line,
                             const std::vector<std::string>& env, const std::string& dir);

// SetLastWriteTime for a time in UTC ("YYYY-MM-DD hh:mm:ss").
bool SetLastWriteTimeUtc(const std::string& path, const std::string& utc_time);

// Windows only: sets the user's long time format (sTimeFormat of the
// international settings), which every run started afterwards reads, and
// returns the one it replaced.
std::string SetUserTimeFormat(const std::string& format);

// Whether no process of that id runs (a zombie counts as gone).
bool ProcessGone(long pid);

// Ends a process: POSIX sends the signal; Windows, with no signals, ends it
// at once with exit code 128 + the signal's number.
void SendSignal(long pid, int signal_number);

// The bytes a file takes on its disk, its holes left out; -1 where unknown.
long long AllocatedBytes(const std::string& path);

// POSIX only: a FIFO, or a bound local socket, at the path; whether a locale is installed.
bool MakeFifo(const std::string& path);
bool MakeSocket(const std::string& path);
bool HasLocale(const std::string& name);

// The bytes of a file, opened as a mailer opens a file it sends (Windows:
// sharing reading and writing, not deletion) and never inherited by the
// processes that the test starts meanwhile, as a mailer's files never reach
// the tosser's runs. Nothing where it cannot be opened or read.
std::optional<std::string> ReadAsAMailer(const std::string& path);

// POSIX only: whether the tests run as root; giving a file or a directory to a
// user id (its group the same number); its owner and group, "uid:gid".
bool RunsAsRoot();
bool SetOwner(const std::string& path, int user);
std::string OwnerOf(const std::string& path);

}  // namespace quillox::testing
