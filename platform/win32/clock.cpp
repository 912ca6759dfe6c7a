#include "platform/local_time.h"
#include "platform/win32/time_format.h"
#include "platform/win32/win32_util.h"

// Not in MinGW's headers yet: Windows 10 1803 and later take it.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x2
#endif

namespace quillox {
namespace {

using TimePeriodFunction = UINT(WINAPI*)(UINT);
using CreateTimerFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPCWSTR, DWORD, DWORD);

// The high-resolution timer, made at the first pause; nothing where the
// system refuses it.
HANDLE g_timer = nullptr;
bool g_pauses_ready = false;
// timeEndPeriod while the timer resolution is raised for the run.
TimePeriodFunction g_end_period = nullptr;

// A function of a DLL, or nothing where the DLL lacks it. Through void (*)(),
// which any function pointer type may be cast to.
template <typename Function>
Function FunctionOf(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The high-resolution timer, where the system has one. CreateWaitableTimerExW
// came with Vista: imported, it would keep the program from loading on XP.
HANDLE CreateHighResolutionTimer() {
  const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  const auto create = FunctionOf<CreateTimerFunction>(kernel32, "CreateWaitableTimerExW");
  if (create == nullptr) return nullptr;
  return create(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                TIMER_MODIFY_STATE | SYNCHRONIZE);
}

// Where there is no high-resolution timer, Sleep(1) lasts until the next tick
// of the system timer, 15.6 ms by default: 1 ms ticks for the rest of the run.
// winmm is loaded only here, from the system directory, as most systems never need it.
void RaiseTimerResolution() {
  char dir[MAX_PATH];
  const UINT length = GetSystemDirectoryA(dir, sizeof dir);
  if (length == 0 || length >= sizeof dir) return;
  const HMODULE winmm = LoadLibraryA((std::string(dir, length) + "\\winmm.dll").c_str());
  if (winmm == nullptr) return;
  const auto begin = FunctionOf<TimePeriodFunction>(winmm, "timeBeginPeriod");
  const auto end = FunctionOf<TimePeriodFunction>(winmm, "timeEndPeriod");
  if (begin && end && begin(1) == TIMERR_NOERROR) g_end_period = end;
}

LONGLONG PerformanceCount() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

std::string LocaleText(LCID locale, LCTYPE type, Charset charset) {
  char buffer[128];
  const int length = GetLocaleInfoA(locale, type, buffer, sizeof buffer);
  return length > 0 ? TextFromAnsi(std::string_view(buffer, length - 1), charset) : std::string();
}

}  // namespace

LocalTime CurrentLocalTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTimeFromSystemTime(now);
}

int64_t SecondsSinceEpoch() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ull) - 11644473600ll;  // from 1601 to 1970
}

void PreparePauses(PauseMethod method) {
  g_pauses_ready = true;
  if (method == PauseMethod::kHighResolutionTimer) {
    g_timer = CreateHighResolutionTimer();
    if (g_timer != nullptr) return;
  }
  RaiseTimerResolution();
}

void PauseMilliseconds(int milliseconds) {
  if (!g_pauses_ready) PreparePauses(PauseMethod::kHighResolutionTimer);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const LONGLONG end = PerformanceCount() + (frequency.QuadPart * milliseconds + 999) / 1000;
  // Timer and tick may come a little early: the pause goes on to the full time.
  for (LONGLONG left; (left = end - PerformanceCount()) > 0;) {
    const LONGLONG hundred_ns = left * 10000000 / frequency.QuadPart + 1;
    LARGE_INTEGER due;
    due.QuadPart = -hundred_ns;  // relative to now
    if (g_timer && SetWaitableTimer(g_timer, &due, 0, nullptr, nullptr, FALSE) &&
        WaitForSingleObject(g_timer, INFINITE) == WAIT_OBJECT_0) {
      continue;
    }
    Sleep(static_cast<DWORD>((hundred_ns + 9999) / 10000));
  }
}

void EndPauses() {
  if (g_end_period) g_end_period(1);
  g_end_period = nullptr;
  if (g_timer) CloseHandle(g_timer);
  g_timer = nullptr;
  g_pauses_ready = false;
}

std::string ShortDateText(const LocalTime& time, Charset charset) {
  SYSTEMTIME date = {};
  date.wYear = static_cast<WORD>(time.year);
  date.wMonth = static_cast<WORD>(time.month);
  date.wDay = static_cast<WORD>(time.day);
  char buffer[128];
  const int length =
      GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &date, nullptr, buffer, sizeof buffer);
  return length > 0 ? TextFromAnsi(std::string_view(buffer, length - 1), charset) : std::string();
}

TimeOfDayFormat TimeFormatOfLocale(unsigned long locale, Charset charset) {
  TimeOfDayFormat format;
  format.separator = LocaleText(locale, LOCALE_STIME, charset);
  format.leading_zero = LocaleText(locale, LOCALE_ITLZERO, charset) == "1";
  format.twelve_hour = LocaleText(locale, LOCALE_ITIME, charset) == "0";
  format.marker_before = LocaleText(locale, LOCALE_ITIMEMARKPOSN, charset) == "1";
  format.am = LocaleText(locale, LOCALE_S1159, charset);
  format.pm = LocaleText(locale, LOCALE_S2359, charset);
  return format;
}

TimeOfDayFormat LocaleTimeOfDayFormat(Charset charset) {
  return TimeFormatOfLocale(LOCALE_USER_DEFAULT, charset);
}

}  // namespace quillox
