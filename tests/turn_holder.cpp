// Takes the turn that runs appending to a file take (Windows only), for runs
// whose turn another process holds:
//   turn_holder [--queue N] FILE READY GO
//       holds it until the file GO exists, at most two minutes: a run that
//       hangs holding it
//   turn_holder [--queue N] --busy MS FILE READY
//       holds it for MS milliseconds, at work on the file all the while as a
//       run is that waits for a file another program holds, then lets go
//   turn_holder [--queue N] FILE READY
//       ends holding it: the turn is abandoned
//   turn_holder --file FILE READY GO
//       holds FILE itself open instead, sharing only reading, until GO exists
// creating the file READY once it holds the turn. --queue N takes the turn of
// the file's queue N, which runs move to past a hung holder of queue N - 1.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/win32_util.h"

namespace {

bool Created(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// Waits for the file `go`, at most two minutes.
bool WaitForGo(const char* go) {
  for (int waited = 0; waited < 120000; waited += 10) {
    if (GetFileAttributesA(go) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(10);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int queue = 0;
  int busy_ms = -1;
  bool file = false;
  int next = 1;
  for (; next < argc && argv[next][0] == '-'; ++next) {
    if (std::strcmp(argv[next], "--file") == 0) {
      file = true;
    } else if (std::strcmp(argv[next], "--queue") == 0 && next + 1 < argc) {
      queue = std::atoi(argv[++next]);
    } else if (std::strcmp(argv[next], "--busy") == 0 && next + 1 < argc) {
      busy_ms = std::atoi(argv[++next]);
    } else {
      return 2;
    }
  }
  if (argc - next < 2) return 2;
  const char* path = argv[next];
  const char* ready = argv[next + 1];
  const char* go = argc - next >= 3 ? argv[next + 2] : nullptr;
  if (file) {
    const HANDLE held = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE || go == nullptr) return 3;
    if (!Created(ready)) return 4;
    return WaitForGo(go) ? 0 : 1;
  }
  const std::string name = quillox::AppendTurnName(path, queue);
  const HANDLE turn = CreateMutexA(nullptr, FALSE, name.c_str());
  const HANDLE count =
      CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, quillox::AppendTurnCountName(name).c_str());
  if (turn == nullptr || count == nullptr || WaitForSingleObject(turn, INFINITE) != WAIT_OBJECT_0) {
    return 3;
  }
  if (!Created(ready)) return 4;
  if (busy_ms >= 0) {
    for (int worked = 0; worked < busy_ms; worked += 10) {
      ReleaseSemaphore(count, 1, nullptr);
      Sleep(10);
    }
    ReleaseMutex(turn);
    return 0;
  }
  if (go == nullptr) return 0;  // without ReleaseMutex
  return WaitForGo(go) ? 0 : 1;
}
