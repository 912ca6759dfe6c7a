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
  for (int look = 1; look < kEmptyFlagLooks && facts.empty && facts.age_seconds;
       ++look) {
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
  const SmallFile file = ReadSmallFile(path, kBusyFlagReadLimit);
  BusyFlagFacts facts;
  facts.pid = ParseBusyFlag(file.bytes);
  facts.age_seconds = file.age_seconds;
  facts.readable = file.refusal == NameRefusal::kNone;
  facts.empty = facts.readable && file.bytes.empty();
  facts.ours = IsOwnFlagText(file.bytes);
  facts.lock = file.lock;
  facts.version = file.version;
  return facts;
}

RunProcesses CurrentRunProcesses() {
  RunProcesses processes;
  processes.own = CurrentProcessId();
  // The tosser, or the shell that it ran the packer through and the tosser above it.
  for (uint32_t pid = ParentProcessId(); pid > 1; pid = ParentProcessIdOf(pid)) {
    processes.callers.push_back(pid);
    if (processes.callers.size() == 2) break;
  }
  if (!processes.callers.empty()) {
    processes.oldest_caller_age_seconds = ProcessAgeSeconds(processes.callers.back());
  }
  return processes;
}

namespace {

// Creates this run's flag, locked.
bool CreateFlag(FileSystem& file_system, BusyLock& lock, const std::string& text) {
  if (!file_system.CreateNewFile(lock.path, text, &lock.lock)) return false;
  lock.held = true;
  return true;
}

// Removes the flag that was judged, and only that one, and creates this run's.
bool TakeOver(FileSystem& file_system, BusyLock& lock, const std::string& text) {
  return lock.found.version && file_system.RemoveFileIfSame(lock.path, *lock.found.version) &&
         CreateFlag(file_system, lock, text);
}

}  // namespace

BusyLock TakeBusyFlag(FileSystem& file_system, const BusySettings& settings,
                      const LinkAddress& address, const RunProcesses& processes, RunLog& log) {
  BusyLock lock;
  if (settings.outbound.empty()) return lock;
  lock.path = BusyFlagPath(settings.outbound, settings.outbound_zone, address);
  log.Write(log.Text("Ставим флаг занятости линка ") + log.Outside(lock.path));
  const std::string text = BusyFlagText(processes.own);
  if (CreateFlag(file_system, lock, text)) {
    lock.outcome = BusyLock::kTaken;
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
      if (CreateFlag(file_system, lock, text)) {
        lock.outcome = BusyLock::kTaken;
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
  if (holder == BusyHolder::kOwn || holder == BusyHolder::kDeadRun ||
      holder == BusyHolder::kStale) {
    // A run that ended without removing its flag (killed outright, or its
    // host went down; its id may have come back to this very process), or
    // another program's flag left too long.
    const bool dead_run = holder != BusyHolder::kStale;
    if (dead_run) {
      log.Write(log.Text("   флаг оставлен завершившейся копией программы, снимаем его."));
    } else {
      log.Write(log.Text("   флаг старше ") + std::to_string(settings.busy_timeout_hours) +
                log.Text(" ч., снимаем его."));
    }
    LogHolder(lock, log);
    if (TakeOver(file_system, lock, text)) {
      lock.outcome = dead_run ? BusyLock::kTakenOverDead : BusyLock::kTakenOverStale;
      return lock;
    }
    // Another run took it over first, or a mailer took the link meanwhile.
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

void ReleaseBusyFlag(FileSystem& file_system, BusyLock* lock, RunLog& log) {
  if (!lock->held) return;
  lock->held = false;
  // A flag that is no longer the file this run made is another's now.
  const std::optional<FileVersion> own = lock->lock.Version();
  if (own && file_system.RemoveFileIfSame(lock->path, *own)) {
    log.Write(log.Text("Снимаем флаг занятости линка."));
  }
  lock->lock.Release();
}

}  // namespace quillox
