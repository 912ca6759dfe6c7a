#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "log/run_log.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace quillox {

// True for a day-of-week bundle: a name whose extension (from its last ".")
// begins with .MO, .TU, .WE, .TH, .FR, .SA or .SU in any case, and that is
// not a private name (IsPrivateBundleName).
bool IsBundleName(std::string_view name);

// The packed DOS date-time of a local time, to two seconds; nothing for a time
// it cannot hold (before 1980 or after 2107).
std::optional<uint32_t> ToDosDateTime(const LocalTime& time);
LocalTime FromDosDateTime(uint32_t dos);

// The DOS date-time below which a file is aged: now's time of day, `max_age`
// calendar days back. 0 when that falls before 1980 (no file is older), and
// above every DOS date-time when it falls after 2107.
uint64_t AgeCutoff(const LocalTime& now, int32_t max_age);

// Which bundles the purge deletes, decided once for a run: those written
// before the cutoff, `max_age` days before now.
class AgeRule {
 public:
  AgeRule(int32_t max_age, const LocalTime& now);
  // A MaxAge of 0 deletes nothing; nor does a negative one, which would put the
  // cutoff in the future and take every unsent bundle.
  bool DeletesAny() const { return max_age_ > 0; }
  // A time that a DOS date-time cannot hold has no age to judge: the file stays.
  bool IsDue(const FileInfo& bundle) const;

 private:
  int32_t max_age_;
  uint64_t cutoff_;
};

struct PurgeTarget {
  std::string filebox_path;
  int32_t max_age = 0;          // days; 0 or less deletes nothing
  std::string address_text;     // for the delete log
  std::optional<std::string> delete_log_file;  // none when the delete log is off
};

// Learns of every bundle of the filebox, due or not, for a report.
using BundleObserver = std::function<void(const FileInfo& bundle, bool due)>;

// Learns of every private name (IsPrivateBundleName) that the listing meets.
using PrivateNameObserver = std::function<void(std::string_view name)>;

// Deletes the bundles of the filebox that are older than its MaxAge, reports
// each in the run log and records each deletion in the delete log, in the
// listing's order. With an observer, bundles are looked at even when nothing
// can be due. Returns whether the filebox was listed.
bool PurgeAgedBundles(const PurgeTarget& target, FileSystem& file_system, RunLog& log,
                      const BundleObserver& observe = nullptr,
                      const PrivateNameObserver& observe_private = nullptr);

}  // namespace quillox
