#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "log/run_log.h"

namespace quillox {

// What the archiver is started with: the link's command, then the bundle's
// path (the filebox path in the form handed to programs, the separator and
// the bundle file name) and argument 2 as received, each whole.
struct ArchiverCommand {
  std::string command;
  std::vector<std::string> words;
};

ArchiverCommand ComposeArchiverCommand(const std::string& arc_command,
                                       const std::string& filebox_path,
                                       const std::string& bundle_name,
                                       const std::string& argument2);

// The pieces joined by blanks, unchanged, as the run log shows them.
std::string CommandLineText(const ArchiverCommand& command);

// How the archiver's run ended, as the run acts on it.
struct ArchiverOutcome {
  enum class End { kExited, kNotStarted, kTimedOut, kStopped };
  End end = End::kNotStarted;
  uint32_t exit_code = 0;  // kExited
  int stop_signal = 0;     // kStopped: the signal this process received
  // Its last lines of output, in the run log's character set, for the log;
  // RunArchiver logs them when it failed, and they are kept when it
  // succeeded, for a later failure to log.
  std::vector<std::string> last_lines;

  bool Succeeded() const { return end == End::kExited && exit_code == 0; }
  // The run's exit code: the archiver's own, 255 when it could not be
  // started, 124 when it was stopped at the time limit, 128 + N when this
  // process was stopped by signal N.
  uint32_t RunExitCode() const;
};

// The run's exit code when this process was stopped by signal N.
inline uint32_t StoppedExitCode(int signal_number) { return 128 + static_cast<uint32_t>(signal_number); }
inline constexpr uint32_t kTimedOutExitCode = 124;

// Runs the archiver and waits for it, at most `timeout_seconds` (0: without
// limit). Logs how it ended and, when it failed, its last lines of output.
ArchiverOutcome RunArchiver(const ArchiverCommand& command, uint32_t timeout_seconds, RunLog& log);

// Logs the archiver's last lines of output as details of the step before.
void LogArchiverOutput(const ArchiverOutcome& outcome, RunLog& log);

// Leaves the flag that tells the mailer to rescan its queue, where none
// stands; an empty path names no file. Nothing is written through a link or
// into a file that was there.
void WriteRepackFlag(const std::string& path, RunLog& log);

}  // namespace quillox
