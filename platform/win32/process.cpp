#include "platform/process.h"

#include "platform/files.h"
#include "platform/win32/win32_util.h"

// After windows.h, which it needs.
#include <tlhelp32.h>

namespace quillox {

void InitProcess() {
  // Unattended: a drive that is not ready or a crash must not wait for a click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // A standard handle that the caller had closed is a number that the next
  // file opened may get: console text would go into the run log.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE) {
      SetStdHandle(which, nullptr);
    }
  }
}

namespace {

// A line on standard output: on a console as UTF-16, which any console code
// page shows; elsewhere as the bytes given.
void WriteOutputLine(const std::string& bytes, std::wstring (*to_console)(std::string_view)) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    const std::wstring text = to_console(bytes) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  WriteAll(output, bytes + "\r\n");
}

}  // namespace

void PrintLine(const std::string& cp866_text) { WriteOutputLine(cp866_text, WideFromCp866); }

void PrintLines(const std::vector<std::string>& cp866_lines) {
  for (const std::string& line : cp866_lines) PrintLine(line);
}

void PrintNativeLine(const std::string& text) { WriteOutputLine(text, WideFromAnsi); }

std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words) {
  return {JoinCommandLine(command, words)};
}

std::optional<uint32_t> RunProgram(const std::string& command, const std::vector<std::string>& words) {
  std::string line = JoinCommandLine(command, words);  // CreateProcessA may write to it
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process = {};
  // A hidden console of its own, and no handle of this process.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &process)) {
    return std::nullopt;
  }
  CloseHandle(process.hThread);
  DWORD exit_code = 0;
  const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  if (!ended) return std::nullopt;
  return exit_code;
}

namespace {

// The program's name as CreateProcess takes it from a command line: a quoted
// stretch, or everything up to the first blank.
std::string FirstCommandToken(const std::string& command) {
  size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  if (command[start] == '"') {
    const size_t close = command.find('"', start + 1);
    return command.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
  }
  return command.substr(start, command.find_first_of(" \t", start) - start);
}

}  // namespace

ProgramLookup FindProgram(const std::string& command) {
  const std::string program = FirstCommandToken(command);
  if (program.empty()) return {"", "the command is empty"};
  // Where CreateProcess looks: the program's own directory, the current one,
  // the system directories and PATH, ".exe" added to a name without one.
  char found[MAX_PATH];
  const DWORD length = SearchPathA(nullptr, program.c_str(), ".exe", sizeof found, found, nullptr);
  if (length == 0 || length >= sizeof found) {
    return {program, "Windows finds no such program (with .exe, where it looks for one)"};
  }
  const std::string path(found, length);
  const bool through_path = !HasDirectoryPart(program);
  const bool relative = !through_path && !IsAbsolutePath(program);
  if (IsDirectory(path)) return {path, "it is a directory", through_path, relative};
  return {path, "", through_path, relative};
}

uint32_t CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t ParentProcessIdOf(uint32_t pid) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  uint32_t parent = 0;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

uint32_t ParentProcessId() { return ParentProcessIdOf(GetCurrentProcessId()); }

std::optional<int64_t> ProcessAgeSeconds(uint32_t pid) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
  if (process == nullptr) return std::nullopt;
  FILETIME created, exited, kernel, user;
  const bool known = GetProcessTimes(process, &created, &exited, &kernel, &user) != 0;
  CloseHandle(process);
  if (!known) return std::nullopt;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SecondsBetween(created, now);
}

bool ProcessExists(uint32_t pid) {
  if (pid == 0) return false;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // A process that this one may not open is there all the same.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

void EndProcess(uint32_t exit_code) {
  EndPauses();
  ExitProcess(exit_code);
}

}  // namespace quillox
