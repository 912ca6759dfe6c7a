#include "log/run_log.h"

#include <cstdio>

namespace quillox {

std::string LoggedText(std::string_view bytes, Charset charset) {
  std::string text = OutsideText(bytes, charset);
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

std::string FormatLogTimestamp(const LocalTime& time, const TimeOfDayFormat& format) {
  char day_and_month[16];
  std::snprintf(day_and_month, sizeof day_and_month, "%02d/%02d ", time.day, time.month);
  return day_and_month + FormatLongTime(time, format) + " ";
}

bool RunLog::Open(const std::string& path, bool enabled, Charset charset) {
  enabled_ = enabled;
  charset_ = charset;
  if (!enabled_) return true;
  time_format_ = LocaleTimeOfDayFormat(charset_);
  const bool opened = file_.Open(path);
  Write(Text("Quillox  v1.3b/w32. Открытие лога. "));
  return opened || file_.refusal() == NameRefusal::kNone;
}

void RunLog::Write(std::string_view text) {
  if (!enabled_) return;
  file_.Write(Timestamp() + std::string(text) + "\r\n");
}

void RunLog::Close() {
  if (!enabled_) return;
  // The empty line with the closing line, in one write: no other run's line between.
  file_.Write(Timestamp() + Text("Quillox  v1.3b/w32. Закрытие лога. ") + "\r\n\r\n");
  file_.Close();
  enabled_ = false;
}

std::string RunLog::Timestamp() const {
  PauseMilliseconds(1);
  return FormatLogTimestamp(CurrentLocalTime(), time_format_);
}

std::string_view RefusalText(NameRefusal refusal) {
  switch (refusal) {
    case NameRefusal::kLink:
      return "на его месте символическая ссылка, по ней не пишем.";
    case NameRefusal::kHardLinked:
      return "у файла несколько жёстких ссылок, в него не пишем.";
    case NameRefusal::kNotAFile:
      return "на его месте не файл.";
    case NameRefusal::kChanged:
      return "файл подменён при открытии.";
    case NameRefusal::kExists:
    case NameRefusal::kNone:
      break;
  }
  return "";
}

}  // namespace quillox
