#pragma once

#include <string>
#include <vector>

#include "config/profile.h"

namespace quillox {

struct DryRunReport {
  // False when the run would fail: `target` names no address, packet or list;
  // the filebox cannot be made; the archiver cannot be started.
  bool usable = true;
  std::vector<std::string> lines;
};

// What a run would do now for a link, step by step, through the run's own
// decisions, with every change it would make recorded instead of made.
// `target` is an address ("2:463/52", "2:463/52.1") or, as a tosser passes
// argument 2, a packet or "@" and a list file; `bundle_name` is argument 1.
DryRunReport DryRun(ConfigFile& config, const std::string& program_dir, const std::string& target,
                    const std::string& bundle_name);

// The bundle name a tosser would pass today: 00000000, the day of the week
// (MO to SU; mo to su in `lower_case`, as crashmail writes it) and 0.
std::string TodaysBundleName(bool lower_case = false);

}  // namespace quillox
