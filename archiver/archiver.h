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

// Runs the archiver and waits for it. Returns its exit code, or nothing when it
// could not be started, after logging the failure.
std::optional<uint32_t> RunArchiver(const ArchiverCommand& command, RunLog& log);

// Leaves the flag that tells the mailer to rescan its queue; an empty path names no file.
void WriteRepackFlag(const std::string& path, RunLog& log);

}  // namespace quillox
