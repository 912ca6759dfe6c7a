#include <windows.h>
// tlhelp32.h needs windows.h before it.
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox::testing {
namespace {

// One argument as the C runtime of the started program splits it back out.
std::string Quoted(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

std::wstring Wide(UINT code_page, const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int size = static_cast<int>(wide.size());
  std::string utf8(WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr),
                   '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                      nullptr, nullptr);
  return utf8;
}

HANDLE InheritableNul() {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, OPEN_EXISTING, 0, nullptr);
}

// The words as one command line, each quoted where it must be.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string command_line;
  for (const std::string& argument : argv)
    command_line += (command_line.empty() ? "" : " ") + Quoted(argument);
  return command_line;
}

// "NAME=value" entries as CreateProcessW takes them.
std::wstring EnvironmentBlock(const std::vector<std::string>& env) {
  std::wstring environment;
  for (const std::string& entry : env) environment += Wide(CP_ACP, entry) + L'\0';
  return environment + L'\0';
}

// Starts a command line in `dir` with the environment and the standard
// handles given, every inheritable handle of this process inherited but its
// own standard ones: a run killed while it starts its archiver can leave that
// process half made under Wine, holding all it inherited, and ctest waits
// for the end of this process's output.
bool StartProcess(std::wstring command_line, const std::vector<std::string>& env,
                  const std::string& dir, HANDLE input, HANDLE output, HANDLE error,
                  PROCESS_INFORMATION* process) {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE)
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  }
  std::wstring environment = EnvironmentBlock(env);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = error;
  *process = {};
  return CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT, environment.data(), Wide(CP_ACP, dir).c_str(),
                        &startup, process) != 0;
}

int64_t TimeValue(const FILETIME& time) {
  return static_cast<int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Waits for the processes that `process` started, so that nothing they do
// comes after: the archiver of a killed run ends with the run's job. One still
// running seconds later (held suspended, where the run died before it joined
// the job) is ended and counted. A process id is soon another's: a process
// that names it as its parent is the run's child only where it was made while
// the run lived (under Wine, one of its own processes, services.exe say, that
// a process of that id started long before).
int WaitForChildrenOf(HANDLE process, DWORD pid) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  int left = 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (bool more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID != pid) continue;
    const HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION,
                                     FALSE, entry.th32ProcessID);
    if (child == nullptr) continue;
    FILETIME child_created, child_exited;
    const bool its_own = GetProcessTimes(child, &child_created, &child_exited, &kernel, &user) &&
                         TimeValue(child_created) >= TimeValue(created) &&
                         TimeValue(child_created) <= TimeValue(exited);
    if (its_own && WaitForSingleObject(child, 5000) == WAIT_TIMEOUT) {
      ++left;
      TerminateProcess(child, 128 + 9);
      WaitForSingleObject(child, INFINITE);
    }
    CloseHandle(child);
  }
  CloseHandle(snapshot);
  return left;
}

}  // namespace

const bool kPosix = false;
const char kExecutableSuffix[] = ".exe";
const char kLineEnd[] = "\r\n";

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir) {
  return RunCommandLine(Utf8(Wide(CP_ACP, CommandLine(argv))), env, dir);
}

ProcessResult RunProcessKilled(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, const std::string& dir,
                               long delay_us) {
  const HANDLE nul = InheritableNul();
  PROCESS_INFORMATION process;
  const bool started =
      StartProcess(Wide(CP_ACP, CommandLine(argv)), env, dir, nul, nul, nul, &process);
  CloseHandle(nul);
  ProcessResult result;
  if (!started) {
    result.exit_code = 127;
    return result;
  }
  CloseHandle(process.hThread);
  Sleep(static_cast<DWORD>(delay_us / 1000));
  // As SIGKILL ends it on POSIX, and with the exit code a shell reports for that.
  TerminateProcess(process.hProcess, 128 + 9);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  result.exit_code = static_cast<int>(exit_code);
  result.left_running = WaitForChildrenOf(process.hProcess, process.dwProcessId);
  CloseHandle(process.hProcess);
  return result;
}

ProcessResult RunCommandLine(const std::string& utf8_command_line,
                             const std::vector<std::string>& env, const std::string& dir) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("CreatePipe");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  const HANDLE nul = InheritableNul();
  PROCESS_INFORMATION process;
  const bool started =
      StartProcess(Wide(CP_UTF8, utf8_command_line), env, dir, nul, write_end, nul, &process);
  CloseHandle(write_end);
  CloseHandle(nul);
  ProcessResult result;
  if (!started) {
    CloseHandle(read_end);
    result.exit_code = 127;
    return result;
  }
  CloseHandle(process.hThread);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0)
    result.output.append(buffer, got);
  CloseHandle(read_end);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

ProcessResult RunProcessAt(const std::string& local_time, const std::vector<std::string>& argv,
                           const std::vector<std::string>& env, const std::string& dir) {
  // The Wine stage preloads libfaketime into every process, reading its time
  // from this file in the working directory: a Windows parent cannot hand a
  // child an environment of the Linux side.
  const char* name = std::getenv("FAKETIME_TIMESTAMP_FILE");
  if (name == nullptr)
    throw std::runtime_error("FAKETIME_TIMESTAMP_FILE is not set: no libfaketime");
  const std::string file = dir + "\\" + name;
  WriteFile(file, "@" + local_time + "\n");
  ProcessResult result = RunProcess(argv, env, dir);
  DeleteFileA(file.c_str());
  return result;
}

std::string ShortPath(const std::string& dir) {
  char buffer[MAX_PATH];
  const DWORD length = GetShortPathNameA(dir.c_str(), buffer, sizeof buffer);
  return length == 0 || length >= sizeof buffer ? dir : std::string(buffer, length);
}

long long AllocatedBytes(const std::string& path) {
  DWORD high = 0;
  const DWORD low = GetCompressedFileSizeA(path.c_str(), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return -1;
  return static_cast<long long>(high) << 32 | low;
}

namespace {

bool ParseFileTime(const std::string& text, FILETIME* time) {
  SYSTEMTIME fields = {};
  return std::sscanf(text.c_str(), "%hu-%hu-%hu %hu:%hu:%hu", &fields.wYear, &fields.wMonth,
                     &fields.wDay, &fields.wHour, &fields.wMinute, &fields.wSecond) == 6 &&
         SystemTimeToFileTime(&fields, time);
}

bool SetFileLastWriteTime(const std::string& path, const FILETIME& utc) {
  // Directories open only with backup semantics.
  const HANDLE file =
      CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool set = SetFileTime(file, nullptr, nullptr, &utc);
  CloseHandle(file);
  return set;
}

}  // namespace

bool SetLastWriteTime(const std::string& path, const std::string& local_time) {
  FILETIME local;
  FILETIME utc;
  return ParseFileTime(local_time, &local) && LocalFileTimeToFileTime(&local, &utc) &&
         SetFileLastWriteTime(path, utc);
}

bool SetLastWriteTimeUtc(const std::string& path, const std::string& utc_time) {
  FILETIME utc;
  return ParseFileTime(utc_time, &utc) && SetFileLastWriteTime(path, utc);
}

std::string SetUserTimeFormat(const std::string& format) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
    throw std::runtime_error("no international settings");
  }
  char previous[128] = {};
  DWORD size = sizeof previous - 1;
  RegQueryValueExA(key, "sTimeFormat", nullptr, nullptr, reinterpret_cast<BYTE*>(previous), &size);
  const LSTATUS set =
      RegSetValueExA(key, "sTimeFormat", 0, REG_SZ, reinterpret_cast<const BYTE*>(format.c_str()),
                     static_cast<DWORD>(format.size() + 1));
  RegCloseKey(key);
  if (set != ERROR_SUCCESS) throw std::runtime_error("cannot set sTimeFormat");
  return previous;
}

intptr_t OpenInheritableMark(const std::string& path) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE mark =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  &inherit, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  return reinterpret_cast<intptr_t>(mark);
}

void CloseMark(intptr_t mark) { CloseHandle(reinterpret_cast<HANDLE>(mark)); }

bool MakeFifo(const std::string&) { return false; }

bool MakeSocket(const std::string&) { return false; }

bool HasLocale(const std::string&) { return false; }

ProcessResult RunProcessAs(int, const std::string&, const std::vector<std::string>&,
                           const std::vector<std::string>&, const std::string&) {
  throw std::logic_error("a run as another user is a POSIX thing");
}

bool RunsAsRoot() { return false; }

bool SetOwner(const std::string&, int) { return false; }

std::string OwnerOf(const std::string&) { return std::string(); }

}  // namespace quillox::testing

namespace quillox::testing {

bool ProcessGone(long pid) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

std::optional<std::string> ReadAsAMailer(const std::string& path) {
  // As the C runtime's fopen shares a file, without the inheritable handle it makes.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  bool read = true;
  while ((read = ::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
    bytes.append(buffer, got);
  CloseHandle(file);
  if (!read) return std::nullopt;
  return bytes;
}

void SendSignal(long pid, int signal_number) {
  // No signals: the process ends at once, with the code a signal would give it.
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  TerminateProcess(process, 128 + static_cast<UINT>(signal_number));
  CloseHandle(process);
}

}  // namespace quillox::testing
