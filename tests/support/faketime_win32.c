/*
 * Lets libfaketime set the clock of Wine's processes, for the tests of the
 * Windows build. Wine's i386 ntdll reads the clock through glibc's 64-bit time
 * entry points (__clock_gettime64, __gettimeofday64, and __time64 for the
 * zone's offset now), which libfaketime 0.9.10 does not replace; these hand
 * the calls to the 32-bit ones, which it does.
 * Built for i386 without any library and preloaded in front of libfaketime:
 *   gcc -m32 -shared -fPIC -nostdlib -o faketime_win32.so faketime_win32.c
 * The times fit 32 bits until 2038, far beyond the dates that the tests set.
 */
struct timespec32 {
  long tv_sec;
  long tv_nsec;
};
struct timespec64 {
  long long tv_sec;
  long tv_nsec;
  long padding;
};
struct timeval32 {
  long tv_sec;
  long tv_usec;
};
struct timeval64 {
  long long tv_sec;
  long long tv_usec;
};

int clock_gettime(int clock, struct timespec32* time);
int gettimeofday(struct timeval32* time, void* zone);
long time(long* seconds);

int __clock_gettime64(int clock, struct timespec64* time) {
  struct timespec32 narrow;
  const int result = clock_gettime(clock, &narrow);
  if (result == 0) {
    time->tv_sec = narrow.tv_sec;
    time->tv_nsec = narrow.tv_nsec;
    time->padding = 0;
  }
  return result;
}

int __gettimeofday64(struct timeval64* time, void* zone) {
  struct timeval32 narrow;
  const int result = gettimeofday(&narrow, zone);
  if (result == 0 && time) {
    time->tv_sec = narrow.tv_sec;
    time->tv_usec = narrow.tv_usec;
  }
  return result;
}

long long __time64(long long* seconds) {
  const long long now = time(0);
  if (seconds) *seconds = now;
  return now;
}
