#include "log/run_log.h"

#include <cstdio>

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

void RunLog::Open(const std::string& path, bool enabled, Charset charset) {
  enabled_ = enabled;
  charset_ = charset;
  if (!enabled_) return;
  time_format_ = LocaleTimeOfDayFormat(charset_);
  file_.Open(path);
  Write(Text("Quillox  v1.3b/w32. Открытие лога. "));
}

void RunLog::Write(std::string_view text) {
  if (!enabled_) return;
  buffer_ += Timestamp();
  buffer_ += text;
  buffer_ += "\r\n";
  if (buffer_.size() >= kBufferSize) Flush();
}

void RunLog::Close() {
  if (!enabled_) return;
  Write(Text("Quillox  v1.3b/w32. Закрытие лога. "));
  buffer_ += "\r\n";
  Flush();
  file_.Close();
  enabled_ = false;
}

std::string RunLog::Timestamp() const {
  PauseMilliseconds(1);
  return FormatLogTimestamp(CurrentLocalTime(), time_format_);
}

void RunLog::Flush() {
  file_.Write(buffer_);
  buffer_.clear();
}

}  // namespace quillox
