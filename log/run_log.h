#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/local_time.h"

namespace quillox {

// The prefix of a log line: day and month, each in two digits, "/" between
// them, a blank, the long time of day and a blank.
std::string FormatLogTimestamp(const LocalTime& time, const TimeOfDayFormat& format);

// FormatLogTimestamp for the current time, after a pause of one millisecond.
std::string LogTimestamp();

// The optional run log: an opening line, a timestamped line per step, a
// closing line and an empty line, appended in code page 866. A log that
// cannot be written loses its lines in silence.
class RunLog {
 public:
  ~RunLog() { Close(); }

  void Open(const std::string& path, bool enabled);
  // Writes one line when the log is enabled; does nothing otherwise, not even the pause.
  void Write(std::string_view cp866_text);
  // Writes the closing line; nothing is written after it.
  void Close();

 private:
  void Flush();

  bool enabled_ = false;
  AppendFile file_;
  std::string buffer_;
};

}  // namespace quillox
