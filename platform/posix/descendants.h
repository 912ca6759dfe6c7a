#pragma once

#include <sys/types.h>

#include <vector>

namespace quillox {

// A process as /proc shows it.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  bool zombie = false;  // ended, its exit status not yet collected
};

// Every process of the system that /proc shows.
std::vector<ProcessEntry> ListProcesses();

// The descendants of `root` among `processes`, nearest first: its children,
// theirs, and so on. Zombies are left out, but their children are not.
std::vector<pid_t> LivingDescendants(pid_t root, const std::vector<ProcessEntry>& processes);

// The children of `root` that have ended and wait to be collected.
std::vector<pid_t> EndedChildren(pid_t root, const std::vector<ProcessEntry>& processes);

}  // namespace quillox
