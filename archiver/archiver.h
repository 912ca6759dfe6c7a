#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "log/run_log.h"

namespace quillox {

// The archiver's command line: its command, a blank, the filebox path in the
// form handed to programs, the separator, the bundle file name, a blank and
// argument 2 as received. The pieces are joined unchanged.
std::string ComposeArchiverCommand(const std::string& arc_command, const std::string& filebox_path,
                                   const std::string& bundle_name, const std::string& argument2);

// Runs the archiver and waits for it. Returns its exit code, or nothing when it
// could not be started, after logging the failure.
std::optional<uint32_t> RunArchiver(const std::string& command_line, RunLog& log);

// Leaves the flag that tells the mailer to rescan its queue; an empty path names no file.
void WriteRepackFlag(const std::string& path, RunLog& log);

}  // namespace quillox
