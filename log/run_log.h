#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace quillox {

// The prefix of a log line: day and month, each in two digits, "/" between
// them, a blank, the long time of day and a blank.
std::string FormatLogTimestamp(const LocalTime& time, const TimeOfDayFormat& format);

// The optional run log: an opening line, a timestamped line per step, a
// closing line and an empty line, appended in code page 866 or UTF-8. A log
// that cannot be written loses its lines in silence.
class RunLog {
 public:
  ~RunLog() { Close(); }

  // `charset` is also the delete log's, so it is kept for a disabled log too.
  void Open(const std::string& path, bool enabled, Charset charset = Charset::kCp866);
  // Writes one line when the log is enabled; does nothing otherwise, not even the pause.
  void Write(std::string_view text);
  // Writes the closing line; nothing is written after it.
  void Close();

  Charset charset() const { return charset_; }
  // A text of the system's own, UTF-8 in the source, in the logs' character
  // set; empty while the log is disabled, which writes nothing anyway.
  std::string Text(std::string_view utf8) const {
    return enabled_ ? Encode(utf8, charset_) : std::string();
  }
  // A path, a file name or a command line in the logs' character set; empty
  // while the log is disabled.
  std::string Outside(std::string_view bytes) const {
    return enabled_ ? OutsideText(bytes, charset_) : std::string();
  }

 private:
  // Pauses one millisecond first, so that lines of one run never share a stamp.
  std::string Timestamp() const;
  void Flush();

  bool enabled_ = false;
  Charset charset_ = Charset::kCp866;
  TimeOfDayFormat time_format_;
  AppendFile file_;
  std::string buffer_;
};

}  // namespace quillox
