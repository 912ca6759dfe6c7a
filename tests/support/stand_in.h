#pragma once

#include <string>
#include <vector>

// The parts of the stand-in archiver that differ between the systems.
namespace quillox::testing {

// The descriptors above 2 that the process received; none under Windows.
std::vector<int> InheritedDescriptors();

// "SIGPIPE ignored" or "SIGPIPE default" as the process received it.
std::string PipeSignalDisposition();

// Starts a process that inherits what this one holds and lives on for half a
// minute after this one ends.
void LeaveChildBehind();

// Starts a process that ignores SIGTERM (POSIX; under Windows an ordinary
// one), inherits what this one holds and lives on for a minute; writes its
// pid into `pid_file` with WriteWhole.
void LeaveStubbornChild(const std::string& pid_file);

// Starts a process that leaves this one's session and process group (setsid;
// under Windows an ordinary one) and lives a minute; each SIGTERM it receives
// is written as a line "TERM" into `pid_file` + ".signals", which it survives.
// Its pid goes into `pid_file` with WriteWhole.
void LeaveEscapingChild(const std::string& pid_file);

// This process's id and its parent's (0 where it cannot be had).
long CurrentPid();
long ParentPid();

// Writes `text` into `path` so that a reader never sees a part of it.
void WriteWhole(const std::string& path, const std::string& text);

// Ignores SIGTERM from now on (POSIX only).
void IgnoreTerminationSignal();

// Ends the process by the signal (POSIX only).
void RaiseSignal(int signal_number);

}  // namespace quillox::testing
