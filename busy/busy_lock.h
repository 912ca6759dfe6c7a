#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "busy/busy_flag.h"
#include "log/run_log.h"
#include "platform/files.h"

namespace quillox {

// What the run knows of a flag at `path`: the process it names, from at most
// kBusyFlagReadLimit bytes read without waiting and without following a link,
// whose it is, whether its lock is held, and its age.
BusyFlagFacts ReadBusyFlagFacts(const std::string& path);

// This run's process and its callers, from the system.
RunProcesses CurrentRunProcesses();

// The link's busy flag as the run found and left it.
struct BusyLock {
  enum Outcome {
    kNoOutbound,      // no outbound set: nothing to take
    kTaken,           // this run created it
    kTakenOverStale,  // a stale flag was removed and this run's created
    kTakenOverDead,   // the flag of a run that has ended was removed and this run's created
    kCaller,          // the caller holds it
    kStranger,        // another process holds it
    kCannotTake,      // nothing holds it, but it cannot be created (no outbound directory)
  };
  Outcome outcome = kNoOutbound;
  std::string path;
  BusyFlagFacts found;    // the flag that was there before, if any
  bool held = false;      // this run holds the flag and removes it at its end
  bool may_touch = true;  // the run may change the link's existing bundles
  FileLock lock;          // the flag this run made, held locked while it lives
};

struct BusySettings {
  std::string outbound;  // empty for none
  int32_t outbound_zone = 0;
  int32_t busy_timeout_hours = 12;
};

// Takes the link's busy flag with an exclusive create, locked while this run
// lives, creating the zone's and the point's directory where they are missing
// (never the outbound itself), and takes over a stale one or one that a dead
// run left; only the flag judged so is removed, never one written meanwhile.
// Logs what it found.
BusyLock TakeBusyFlag(FileSystem& file_system, const BusySettings& settings,
                      const LinkAddress& address, const RunProcesses& processes, RunLog& log);

// Removes the flag if this run holds it and it is still the file this run made.
void ReleaseBusyFlag(FileSystem& file_system, BusyLock* lock, RunLog& log);

}  // namespace quillox
