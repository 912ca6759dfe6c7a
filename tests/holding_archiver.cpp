// An archiver that holds its run open until the test lets it go, for runs
// at the same time:
//   holding_archiver READY GO [BUNDLE words...]
// creates the file READY once started, then waits until the file GO exists,
// at most a minute, appends a byte to BUNDLE and ends with 0 (1 when it gave
// up). Other words are ignored.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream(argv[1]).close();
  for (int waited = 0; waited < 60000; waited += 10) {
    std::error_code ignored;
    if (std::filesystem::exists(argv[2], ignored)) {
      if (argc > 3) std::ofstream(argv[3], std::ios::app | std::ios::binary) << 'z';
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 1;
}
