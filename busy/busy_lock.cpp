#include "busy/busy_lock.h"

#include "platform/local_time.h"
#include "platform/process.h"

namespace quillox {
namespace {

// A flag that another program has just created is empty until it writes its
// process id (binkd does so at once): looked at again before an empty one is
// taken for the caller's, as crashmail leaves its own.
constexpr int kEmptyFlagLooks = 3;
constexpr int kEmptyFlagPauseMs = 10;

bool IsPresent(FileSystem& file_system, const std::string& path) {
  return file_system.StatFile(path).kind != FileStatus::kAbsent || IsDirectory(path);
}

BusyFlagFacts ReadSettledFlag(const std::string& path) {
  BusyFlagFacts facts = ReadBusyFlagFacts(path);
  for (int look = 1; look < kEmptyFlagLooks && !facts.pid && facts.age_seconds; ++look) {
    PauseMilliseconds(kEmptyFlagPauseMs);
    facts = ReadBusyFlagFacts(path);
  }
  return facts;
}

void LogHolder(const BusyLock& lock, RunLog& log) {
  if (lock.found.pid) {
    log.Write(log.Text("   флаг поставлен процессом ") + std::to_string(*lock.found.pid));
  } else {
    log.Write(log.Text("   флаг без номера процесса"));
  }
}

}  // namespace

BusyFlagFacts ReadBusyFlagFacts(const std::string& path) {
  std::string bytes;
  ReadFileChunks(path, [&bytes](std::string_view chunk) {
    bytes.append(chunk.substr(0, kBusyFlagReadLimit - bytes.size()));
    return bytes.size() < kBusyFlagReadLimit;
  });
  return {ParseBusyFlag(bytes), FileAgeSeconds(path), bytes.empty()};
}

RunProcesses CurrentRunProcesses() {
  RunProcesses processes;
  processes.own = CurrentProcessId();
  // The tosser, or the shell that it ran the packer through and the tosser above it.
  for (uint32_t pid = ParentProcessId(); pid > 1 && processes.callers.size() < 2;
       pid = ParentProcessIdOf(pid)) {
    processes.callers.push_back(pid);
  }
  if (!processes.callers.empty()) {
    processes.oldest_caller_age_seconds = ProcessAgeSeconds(processes.callers.back());
  }
  return processes;
}

BusyLock TakeBusyFlag(FileSystem& file_system, const BusySettings& settings,
                      const LinkAddress& address, const RunProcesses& processes, RunLog& log) {
  BusyLock lock;
  if (settings.outbound.empty()) return lock;
  lock.path = BusyFlagPath(settings.outbound, settings.outbound_zone, address);
  log.Write(log.Text("Ставим флаг занятости линка ") + log.Outside(lock.path));
  const std::string text = BusyFlagText(processes.own);
  if (file_system.CreateNewFile(lock.path, text)) {
    lock.outcome = BusyLock::kTaken;
    lock.held = true;
    return lock;
  }
  if (!IsPresent(file_system, lock.path)) {
    // The outbound itself is the mailer's to create: a mistyped one must not
    // appear; the zone's and the point's directories are made on demand.
    if (IsDirectory(settings.outbound)) {
      for (const std::string& dir :
           BusyFlagDirectories(settings.outbound, settings.outbound_zone, address)) {
        file_system.MakeDirectory(dir);
      }
      if (file_system.CreateNewFile(lock.path, text)) {
        lock.outcome = BusyLock::kTaken;
        lock.held = true;
        return lock;
      }
    }
    if (!IsPresent(file_system, lock.path)) {
      lock.outcome = BusyLock::kCannotTake;
      lock.may_touch = false;
      log.Write(log.Text("   ошибка создания флага, бандлы линка не трогаем."));
      return lock;
    }
  }
  lock.found = ReadSettledFlag(lock.path);
  BusyHolder holder = JudgeBusyFlag(lock.found, processes, settings.busy_timeout_hours);
  if (holder == BusyHolder::kOwn) {
    // It names this process: a run killed before it removed its flag, whose id came back.
    lock.outcome = BusyLock::kTaken;
    lock.held = true;
    return lock;
  }
  if (holder == BusyHolder::kStale) {
    log.Write(log.Text("   флаг старше ") + std::to_string(settings.busy_timeout_hours) +
              log.Text(" ч., снимаем его."));
    LogHolder(lock, log);
    file_system.RemoveFile(lock.path);
    if (file_system.CreateNewFile(lock.path, text)) {
      lock.outcome = BusyLock::kTakenOverStale;
      lock.held = true;
      return lock;
    }
    // Another program took the link meanwhile.
    lock.found = ReadSettledFlag(lock.path);
    holder = JudgeBusyFlag(lock.found, processes, 0);
  }
  if (holder == BusyHolder::kCaller) {
    lock.outcome = BusyLock::kCaller;
    log.Write(log.Text("   линк занят вызвавшей программой, продолжаем."));
    return lock;
  }
  lock.outcome = BusyLock::kStranger;
  lock.may_touch = false;
  log.Write(log.Text("   линк занят другой программой, бандлы линка не трогаем."));
  LogHolder(lock, log);
  return lock;
}

void ReleaseBusyFlag(FileSystem& file_system, BusyLock* lock, uint32_t own_pid, RunLog& log) {
  if (!lock->held) return;
  lock->held = false;
  // A flag that no longer names this run is another's now.
  if (ReadBusyFlagFacts(lock->path).pid != own_pid) return;
  log.Write(log.Text("Снимаем флаг занятости линка."));
  file_system.RemoveFile(lock->path);
}

}  // namespace quillox
