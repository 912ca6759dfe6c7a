/*
 * Takes a snapshot of the process table from /proc and answers questions about parentage from it.
 * ListProcesses does the reading; LivingDescendants and EndedChildren work purely on the list they
 * are given, so one snapshot can serve both. Processes may come and go during the reading, so the
 * entries need not fit together.
 */
#include "platform/posix/descendants.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

namespace quillox {
namespace {

// The parent and the state from /proc/PID/stat, whose program name may hold
// blanks and parentheses itself: the fields after its last ")" are read.
bool ReadEntry(int proc, const char* name, ProcessEntry* entry) {
  // A process may end between the listing and this open; the failure merely drops it from the
  // list.
  const int fd = openat(proc, (std::string(name) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  if (got <= 0) return false;
  text[got] = '\0';
  const std::string stat(text, static_cast<size_t>(got));
  const size_t name_end = stat.rfind(')');
  // In "13 (a) b) Z 11" the last ")" is followed by " Z 11": the state stands 2 places after it
  // and the parent 4.
  if (name_end == std::string::npos || name_end + 4 > stat.size()) return false;
  entry->pid = static_cast<pid_t>(std::atol(name));
  entry->zombie = stat[name_end + 2] == 'Z';
  entry->parent = static_cast<pid_t>(std::atol(stat.c_str() + name_end + 4));
  return entry->pid > 0;
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> processes;
  const int proc = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return processes;
  // On success the listing owns the descriptor and closedir closes it; only after a failure must
  // it be closed here.
  DIR* listing = fdopendir(proc);
  if (!listing) {
    close(proc);
    return processes;
  }
  while (const dirent* found = readdir(listing)) {
    if (found->d_name[0] < '1' || found->d_name[0] > '9') continue;
    ProcessEntry entry;
    if (ReadEntry(dirfd(listing), found->d_name, &entry)) processes.push_back(entry);
  }
  closedir(listing);
  return processes;
}

std::vector<pid_t> LivingDescendants(pid_t root, const std::vector<ProcessEntry>& processes) {
  std::multimap<pid_t, const ProcessEntry*> children;
  for (const ProcessEntry& entry : processes) children.emplace(entry.parent, &entry);
  std::vector<pid_t> living;
  std::vector<pid_t> parents = {root};
  // Each process is taken once, however racy reads linked the entries.
  std::set<pid_t> seen = {root};
  // The vector serves as a queue that grows during the walk, which gives the nearest-first order.
  // An index stays valid when push_back reallocates.
  for (size_t next = 0; next < parents.size(); ++next) {
    const auto [first, last] = children.equal_range(parents[next]);
    for (auto child = first; child != last; ++child) {
      if (!seen.insert(child->second->pid).second) continue;
      // Zombies are queued too, so that their children are still reached.
      parents.push_back(child->second->pid);
      if (!child->second->zombie) living.push_back(child->second->pid);
    }
  }
  return living;
}

std::vector<pid_t> EndedChildren(pid_t root, const std::vector<ProcessEntry>& processes) {
  std::vector<pid_t> ended;
  for (const ProcessEntry& entry : processes) {
    if (entry.parent == root && entry.zombie) ended.push_back(entry.pid);
  }
  return ended;
}

}  // namespace quillox
