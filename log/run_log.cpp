#include "log/run_log.h"

#include <cstdio>

#include "platform/text.h"

namespace quillox {
namespace {

// Lines reach the file when this much is waiting, and at the latest when the log closes.
constexpr size_t kBufferSize = 4096;

}  // namespace

std::string FormatLogTimestamp(const LocalTime& time, const TimeOfDayFormat& format) {
  char day_and_month[16];
  std::snprintf(day_and_month, sizeof day_and_month, "%02d/%02d ", time.day, time.month);
  return day_and_month + FormatLongTime(time, format) + " ";
}

std::string LogTimestamp() {
  PauseMilliseconds(1);
  return FormatLogTimestamp(CurrentLocalTime(), LocaleTimeOfDayFormat());
}

void RunLog::Open(const std::string& path, bool enabled) {
  enabled_ = enabled;
  if (!enabled_) return;
  file_.Open(path);
  Write(Cp866("Quillox  v1.3b/w32. Открытие лога. "));
}

void RunLog::Write(std::string_view cp866_text) {
  if (!enabled_) return;
  buffer_ += LogTimestamp();
  buffer_ += cp866_text;
  buffer_ += "\r\n";
  if (buffer_.size() >= kBufferSize) Flush();
}

void RunLog::Close() {
  if (!enabled_) return;
  Write(Cp866("Quillox  v1.3b/w32. Закрытие лога. "));
  buffer_ += "\r\n";
  Flush();
  file_.Close();
  enabled_ = false;
}

void RunLog::Flush() {
  file_.Write(buffer_);
  buffer_.clear();
}

}  // namespace quillox
