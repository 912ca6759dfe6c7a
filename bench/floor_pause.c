/* The floor of the run log's pauses: COUNT pauses of 1 ms, taken as the run
 * log takes them (a timer slack of 1 ns, nanosleep).
 *   floor_pause COUNT */
#include <errno.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <time.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  prctl(PR_SET_TIMERSLACK, 1UL);
  for (long i = atol(argv[1]); i > 0; --i) {
    struct timespec remaining = {0, 1000000};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }
  return 0;
}
