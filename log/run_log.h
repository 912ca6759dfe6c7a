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

// Bytes from outside (a path, a file name, a command line) as both logs write
// them: in `charset`, every control byte (CR and LF among them) as "?", so
// that no name can make a line of its own.
std::string LoggedText(std::string_view bytes, Charset charset);

// The optional run log: an opening line, a timestamped line per step, a
// closing line and an empty line, appended in code page 866 or UTF-8, each
// line as it comes, so that a run killed outright leaves the lines up to its
// end. A log that cannot be written loses its lines in silence.
class RunLog {
 public:
  ~RunLog() { Close(); }

  // `charset` is also the delete log's, so it is kept for a disabled log too.
  // False where the file could not be opened because of what stands at its
  // name (`refusal`): a link or a hard-linked file that the run does not write.
  bool Open(const std::string& path, bool enabled, Charset charset = Charset::kCp866);
  NameRefusal refusal() const { return file_.refusal(); }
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
    return enabled_ ? LoggedText(bytes, charset_) : std::string();
  }

 private:
  // Pauses one millisecond first, so that lines of one run never share a stamp.
  std::string Timestamp() const;

  bool enabled_ = false;
  Charset charset_ = Charset::kCp866;
  TimeOfDayFormat time_format_;
  AppendFile file_;
};

// Why a file at a name that another user may have put something at was not
// written, as the end of a line, in UTF-8; empty for kNone.
std::string_view RefusalText(NameRefusal refusal);

}  // namespace quillox
