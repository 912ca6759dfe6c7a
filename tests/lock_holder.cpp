// Holds a filebox's lock as another run adding to its bundles would, until
// the test lets it go:
//   lock_holder DIR READY GO
// takes the lock of the filebox DIR and creates the file READY, holding
// "locked" or, where it could not take the lock, "not locked"; then waits
// until the file GO exists, at most a minute, and ends, which lets the lock
// go. Ends with 0 when it held the lock.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  quillox::FileboxLock lock;
  const bool locked = lock.TryLock(argv[1]) == quillox::FileboxLock::kLocked;
  {
    // Written aside and renamed: the test reads it as soon as it is there.
    const std::string part = std::string(argv[2]) + ".part";
    std::ofstream(part, std::ios::binary) << (locked ? "locked" : "not locked");
    std::error_code ignored;
    std::filesystem::rename(part, argv[2], ignored);
  }
  for (int waited = 0; waited < 60000; waited += 2) {
    std::error_code ignored;
    if (std::filesystem::exists(argv[3], ignored)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return locked ? 0 : 1;
}
