// Under Wine, a process that ends while one of its threads is still starting
// dies of a segmentation fault in that thread, in Wine's own signal handler.
// GoogleTest starts a thread in a test's process at the first SCOPED_TRACE,
// and a short test ends a few milliseconds later: its process waits, as it
// ends, until each of its threads has started.
// tlhelp32.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

namespace quillox::testing {
namespace {

// Threads that have started, as far as the loader saw them; the main thread not counted.
LONG g_started_threads = 0;

void NTAPI OnThreadEvent(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&g_started_threads);
  if (reason == DLL_THREAD_DETACH) InterlockedDecrement(&g_started_threads);
}

// The loader calls the callbacks of this section for each thread it starts.
extern "C" __attribute__((section(".CRT$XLQ"), used))
const PIMAGE_TLS_CALLBACK quillox_thread_event = OnThreadEvent;

LONG ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  LONG threads = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++threads;
  }
  CloseHandle(snapshot);
  return threads;
}

class WaitForThreadsToStart : public ::testing::Environment {
 public:
  void TearDown() override {
    for (int waited = 0; waited < 10000 && ThreadsOfThisProcess() > 1 + g_started_threads;
         ++waited) {
      Sleep(1);
    }
  }
};

const ::testing::Environment* const kWaitForThreadsToStart =
    ::testing::AddGlobalTestEnvironment(new WaitForThreadsToStart);

}  // namespace
}  // namespace quillox::testing
