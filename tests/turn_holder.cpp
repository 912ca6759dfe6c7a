// Takes the turn that runs appending to a file take (Windows only), for runs
// whose turn another process holds:
//   turn_holder FILE READY GO  holds it until the file GO exists, at most two
//                              minutes: a run that hangs holding it
//   turn_holder FILE READY     ends holding it: the turn is abandoned
// creating the file READY once it holds the turn.
#include <windows.h>

#include "platform/win32/win32_util.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const HANDLE turn = CreateMutexA(nullptr, FALSE, quillox::AppendTurnName(argv[1]).c_str());
  if (turn == nullptr || WaitForSingleObject(turn, INFINITE) != WAIT_OBJECT_0) return 3;
  const HANDLE ready = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 4;
  CloseHandle(ready);
  if (argc < 4) return 0;  // without ReleaseMutex
  for (int waited = 0; waited < 120000; waited += 10) {
    if (GetFileAttributesA(argv[3]) != INVALID_FILE_ATTRIBUTES) return 0;
    Sleep(10);
  }
  return 1;
}
