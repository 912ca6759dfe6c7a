#include "platform/process.h"

#include <algorithm>
#include <vector>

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

// Text with its line ends on standard output: on a console as UTF-16, which
// any console code page shows; elsewhere as the bytes given.
void WriteOutput(const std::string& bytes, std::wstring (*to_console)(std::string_view)) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    const std::wstring text = to_console(bytes);
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  WriteAll(output, bytes);
}

void WriteOutputLine(const std::string& bytes, std::wstring (*to_console)(std::string_view)) {
  WriteOutput(bytes + "\r\n", to_console);
}

}  // namespace

void PrintLine(const std::string& cp866_text) { WriteOutputLine(cp866_text, WideFromCp866); }

void PrintLines(const std::vector<std::string>& cp866_lines) {
  for (const std::string& line : cp866_lines) PrintLine(line);
}

void PrintNativeLine(const std::string& text) { WriteOutputLine(text, WideFromAnsi); }

void PrintNativeLines(const std::vector<std::string>& lines) {
  for (const std::string& block : OutputBlocks(lines, "\r\n")) WriteOutput(block, WideFromAnsi);
}

std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words) {
  return {JoinCommandLine(command, words)};
}

namespace {

// The first stop this process received, as a signal number; 0 for none.
volatile LONG g_stop_signal = 0;

// How often the wait for the program looks at its output and at a stop.
constexpr DWORD kPollMilliseconds = 20;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  LONG signal_number = 15;  // a logoff or a shutdown
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) signal_number = 2;
  if (event == CTRL_CLOSE_EVENT) signal_number = 1;
  InterlockedCompareExchange(&g_stop_signal, signal_number, 0);
  // The system ends the process once this returns from a closing console: the
  // run gets the time to finish it through its own exit.
  if (signal_number != 2) Sleep(4000);
  return TRUE;
}

// Reads what the pipe holds without waiting; false once it has ended.
bool ReadAvailable(HANDLE pipe, ProgramResult& result) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    char buffer[4096];
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &got,
                    nullptr)) {
      return false;
    }
    result.output.append(buffer, got);
    if (result.output.size() > kProgramOutputKept) {
      result.output.erase(0, result.output.size() - kProgramOutputKept);
      result.output_cut = true;
    }
  }
}

// A job that ends every process in it once its last handle closes, as when
// this process ends however it ends; null where the system gives none.
HANDLE KillingJob() {
  const HANDLE job = CreateJobObjectA(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// The attribute list of a process's start, from kernel32 at run time: Vista
// and later. Only the handles listed go to the program, whatever else this
// process's callers left inheritable; from Windows 10 1607 on it starts in
// the job too, so that nothing of it runs, or waits suspended, outside.
class StartAttributes {
 public:
  StartAttributes(const std::vector<HANDLE>& handles, HANDLE* job) {
    using Initialize = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD, PSIZE_T);
    using Update = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T,
                                 PVOID, PSIZE_T);
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const auto initialize = reinterpret_cast<Initialize>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "InitializeProcThreadAttributeList")));
    const auto update = reinterpret_cast<Update>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "UpdateProcThreadAttribute")));
    remove_ = reinterpret_cast<Delete>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "DeleteProcThreadAttributeList")));
    if (!initialize || !update || !remove_) return;
    const DWORD count = job ? 2 : 1;
    SIZE_T size = 0;
    initialize(nullptr, count, 0, &size);
    buffer_.resize(size);
    const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (size == 0 || !initialize(list, count, 0, &size)) return;
    list_ = list;
    handles_ = handles;
    if (!update(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                handles_.size() * sizeof(HANDLE), nullptr, nullptr) ||
        (job &&
         !update(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, job, sizeof(HANDLE), nullptr, nullptr))) {
      remove_(list_);
      list_ = nullptr;
    }
  }
  ~StartAttributes() {
    if (list_) remove_(list_);
  }
  StartAttributes(const StartAttributes&) = delete;
  StartAttributes& operator=(const StartAttributes&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  using Delete = VOID(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST);
  Delete remove_ = nullptr;
  std::vector<char> buffer_;
  std::vector<HANDLE> handles_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Starts the command line suspended, with `startup`'s standard handles and
// no other handle of this process where the system can tell them apart;
// inside `job` where the system can start it there (`in_job`).
bool StartSuspended(std::string& line, STARTUPINFOA startup, HANDLE job, bool* in_job,
                    PROCESS_INFORMATION* process) {
  // A hidden console of its own.
  const DWORD flags = CREATE_NEW_CONSOLE | CREATE_SUSPENDED;
  std::vector<HANDLE> handles;
  for (const HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        std::find(handles.begin(), handles.end(), handle) == handles.end()) {
      handles.push_back(handle);
    }
  }
  *in_job = false;
  // Before Windows 10 1607 no job can be listed: the handles alone then.
  for (HANDLE* listed_job : {job ? &job : nullptr, static_cast<HANDLE*>(nullptr)}) {
    const StartAttributes attributes(handles, listed_job);
    if (!attributes.list()) {
      if (listed_job) continue;
      break;
    }
    STARTUPINFOEXA extended = {};
    extended.StartupInfo = startup;
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = attributes.list();
    if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE,
                       flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                       &extended.StartupInfo, process)) {
      *in_job = listed_job != nullptr;
      return true;
    }
    if (!listed_job) return false;
  }
  // XP: every inheritable handle of this process goes along.
  return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                        &startup, process) != 0;
}

}  // namespace

void InstallStopHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

int StopSignal() { return static_cast<int>(g_stop_signal); }

ProgramResult RunProgram(const std::string& command, const std::vector<std::string>& words,
                         uint32_t timeout_seconds) {
  ProgramResult result;
  if (g_stop_signal != 0) {
    result.end = ProgramResult::End::kStopped;
    result.stop_signal = StopSignal();
    return result;
  }
  std::string line = JoinCommandLine(command, words);  // CreateProcessA may write to it
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = nullptr;
  HANDLE output_end = nullptr;
  if (!CreatePipe(&output, &output_end, &inherit, 65536)) return result;
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
  const HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr);
  // Handles are inherited for the pipe's sake: none of this process's own may go along.
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE own = GetStdHandle(which);
    if (own != nullptr && own != INVALID_HANDLE_VALUE)
      SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = input;
  startup.hStdOutput = output_end;
  startup.hStdError = output_end;
  PROCESS_INFORMATION process = {};
  HANDLE job = KillingJob();
  bool in_job = false;
  // Held suspended until it is in the job.
  const bool started = StartSuspended(line, startup, job, &in_job, &process);
  CloseHandle(output_end);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (!started) {
    CloseHandle(output);
    if (job != nullptr) CloseHandle(job);
    return result;
  }
  // Where this process is in a job of its own that takes no other (before
  // Windows 8), only the program itself can be stopped.
  if (job != nullptr && !in_job && !AssignProcessToJobObject(job, process.hProcess)) {
    CloseHandle(job);
    job = nullptr;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);

  const DWORD started_at = GetTickCount();
  const uint64_t limit = uint64_t{timeout_seconds} * 1000;
  bool reading = true;
  for (;;) {
    const bool ended = WaitForSingleObject(process.hProcess, kPollMilliseconds) == WAIT_OBJECT_0;
    // Once the program has ended, what a child of its own still writes is not waited for.
    if (reading) reading = ReadAvailable(output, result);
    if (ended) break;
    const bool stopped = g_stop_signal != 0;
    const bool timed_out = limit != 0 && GetTickCount() - started_at >= limit;
    if (stopped || timed_out) {
      result.end = stopped ? ProgramResult::End::kStopped : ProgramResult::End::kTimedOut;
      if (job != nullptr) {
        TerminateJobObject(job, 1);
      } else {
        TerminateProcess(process.hProcess, 1);
      }
      WaitForSingleObject(process.hProcess, INFINITE);
      if (reading) ReadAvailable(output, result);
      break;
    }
  }
  CloseHandle(output);
  if (result.end == ProgramResult::End::kNotStarted) {
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    result.end = g_stop_signal != 0 ? ProgramResult::End::kStopped : ProgramResult::End::kExited;
    result.exit_code = exit_code;
  }
  if (result.end == ProgramResult::End::kStopped) result.stop_signal = StopSignal();
  CloseHandle(process.hProcess);
  if (job != nullptr) {
    if (result.end == ProgramResult::End::kExited) {
      // What an archiver that ended by itself left running lives on, as on POSIX.
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION no_limits = {};
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &no_limits, sizeof no_limits);
    } else {
      TerminateJobObject(job, 1);
    }
    CloseHandle(job);
  }
  return result;
}

namespace {

// The program's name as CreateProcess takes it from a command line: a quoted
// stretch, or everything up to the first blank.
std::string FirstCommandToken(const std::string& command) {
  size_t start = command.find_first_not_of(" \t");
  if (start == std::string::npos) return std::string();
  if (command[start] == '"') {
    const size_t close = command.find('"', start + 1);
    return command.substr(start + 1,
                          close == std::string::npos ? std::string::npos : close - start - 1);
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
