#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packet/link_address.h"
#include "platform/files.h"

namespace quillox {

// The link's busy flag in a BinkleyTerm-style outbound (FTS-5005): in the
// outbound itself for `outbound_zone` (0: for every zone), in "outbound.zzz"
// (the zone in three hexadecimal digits) for the others; "NNNNnnnn.bsy" for a
// node, net and node in four hexadecimal digits each, and
// "NNNNnnnn.pnt/0000pppp.bsy" for a point. Lower case, as binkd names them.
std::string BusyFlagPath(const std::string& outbound, int32_t outbound_zone,
                         const LinkAddress& address);

// The directories between the outbound and the flag, outermost first, that a
// program may create for it: the zone's outbound, the point's directory.
std::vector<std::string> BusyFlagDirectories(const std::string& outbound, int32_t outbound_zone,
                                             const LinkAddress& address);

// What this run writes into a flag it takes: its process id and a line end,
// as binkd does, then a line that tells this program's flags from others'.
std::string BusyFlagText(uint32_t pid);

// True for a flag's bytes as BusyFlagText writes them.
bool IsOwnFlagText(std::string_view bytes);

// The most of a flag that is read: a process id and its blanks fit well.
inline constexpr size_t kBusyFlagReadLimit = 64;

// The process id that a flag's bytes name: decimal digits, blanks and line
// ends around them allowed, and this program's own line after them. Nothing
// for an empty flag (crashmail writes nothing into its flags) or any other
// text.
std::optional<uint32_t> ParseBusyFlag(std::string_view bytes);

// What is known of a flag found at the link's path.
struct BusyFlagFacts {
  std::optional<uint32_t> pid;           // named in the flag
  std::optional<int64_t> age_seconds;    // since it was last written
  bool empty = false;                    // not a byte in it, as crashmail writes it
  bool readable = true;                  // a regular file of one link, read: no link, no directory
  bool ours = false;                     // written by a run of this program (IsOwnFlagText)
  LockState lock = LockState::kUnknown;  // whether a process holds it locked
  std::optional<FileVersion> version;    // the file that was read
};

// The processes a flag is compared with: this run's own, and those that
// called it, nearest first (the tosser, or the shell it ran the packer
// through, and the tosser above that shell).
struct RunProcesses {
  uint32_t own = 0;
  std::vector<uint32_t> callers;
  // How long ago the farthest caller started.
  std::optional<int64_t> oldest_caller_age_seconds;
};

enum class BusyHolder {
  kOwn,       // this process: a flag of a dead run whose id came back to this one
  kDeadRun,   // a run of this program that has ended, however: nobody holds its lock
  kCaller,    // the tosser that called this run holds the link
  kStranger,  // a mailer in session with the link, or another program at work on it
  kStale,     // older than BusyTimeout: whoever wrote it is long gone
};

// Whose the flag is. A flag of this program's is held locked by its run while
// that lives: one that no process holds is a dead run's, one held a live
// run's (a stranger's, however old). Anything at the name that could not be
// read as a flag is a stranger's. A flag naming a process is that process's.
// An empty one is the caller's when it was written after the farthest caller
// started, as crashmail writes an empty flag just before it runs its packer
// through the shell; older ones are a stranger's, and so is one holding text
// that names no process. A stranger's flag older than `busy_timeout_hours`
// (0 or less: never) is stale.
BusyHolder JudgeBusyFlag(const BusyFlagFacts& flag, const RunProcesses& processes,
                         int32_t busy_timeout_hours);

// Whether the run may change the link's existing bundles (purge them, add to
// them) while the flag is as judged: not while a stranger holds the link.
bool MayTouchBundles(BusyHolder holder);

}  // namespace quillox
