#include <windows.h>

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

void RaiseSignal(int) {}

}  // namespace quillox::testing
