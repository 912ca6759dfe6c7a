#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <string>

#include "tests/support/stand_in.h"

namespace quillox::testing {

std::vector<int> InheritedDescriptors() { return {}; }

std::string PipeSignalDisposition() { return "SIGPIPE default"; }

void LeaveChildBehind() {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string command_line = "\"" + std::string(program) + "\" --sleep 30";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  // Every inheritable handle goes along, as a careless archiver's child would take it.
  if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

void LeaveStubbornChild(const std::string& pid_file) {
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string command_line = "\"" + std::string(program) + "\" --sleep 60";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    WriteWhole(pid_file, std::to_string(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

// Windows has no sessions to leave: the job holds every process the archiver starts.
void LeaveEscapingChild(const std::string& pid_file) { LeaveStubbornChild(pid_file); }

long CurrentPid() { return static_cast<long>(GetCurrentProcessId()); }

long ParentPid() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  long parent = 0;
  for (bool more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = static_cast<long>(entry.th32ParentProcessID);
  }
  CloseHandle(snapshot);
  return parent;
}

void WriteWhole(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  const HANDLE file =
      CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool whole = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                     written == text.size();
  CloseHandle(file);
  if (whole) MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void IgnoreTerminationSignal() {}

void RaiseSignal(int) {}

}  // namespace quillox::testing
