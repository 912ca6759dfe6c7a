#include "platform/process.h"

#include "platform/win32/win32_util.h"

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

void PrintLine(const std::string& cp866_text) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(output, &mode)) {
    // Any console code page shows the text.
    const std::wstring text = WideFromCp866(cp866_text) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  WriteAll(output, cp866_text + "\r\n");
}

std::optional<uint32_t> RunCommandLine(const std::string& command_line) {
  std::string line = command_line;  // CreateProcessA may write to it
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

void EndProcess(uint32_t exit_code) {
  EndPauses();
  ExitProcess(exit_code);
}

}  // namespace quillox
