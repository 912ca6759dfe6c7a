// An archiver that holds its run open until the test lets it go, for runs
// at the same time (POSIX only):
//   holding_archiver READY GO [words...]
// creates the file READY once started, then waits until the file GO exists,
// at most a minute, and ends with 0 (1 when it gave up). Other words are ignored.
#include <unistd.h>

#include <fstream>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ofstream(argv[1]).close();
  for (int waited = 0; waited < 60000; waited += 10) {
    if (access(argv[2], F_OK) == 0) return 0;
    usleep(10000);
  }
  return 1;
}
