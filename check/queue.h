#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/profile.h"
#include "packet/link_address.h"
#include "platform/local_time.h"

namespace quillox {

// A filebox template read backwards: which address a directory is the
// filebox of.
class FileBoxPattern {
 public:
  explicit FileBoxPattern(const std::string& filebox_template);

  // True when the template holds an address macro: without one it names a
  // single directory for every address.
  bool HasMacros() const { return has_macros_; }

  // The address whose filebox `path` is: the template expanded for it gives
  // `path`, byte for byte. Parts of the address that the template does not
  // hold are 0. Nothing for a path that the template does not give.
  std::optional<LinkAddress> AddressOf(const std::string& path) const;

 private:
  struct Piece {
    enum Kind { kLiteral, kDecimal, kBase16, kBase32, kBase32Fixed };
    Kind kind = kLiteral;
    std::string literal;
    int part = 0;   // 0 zone, 1 net, 2 node, 3 point
    int width = 0;  // of a kBase32Fixed piece
  };
  struct Match;
  bool MatchFrom(size_t piece, size_t at, const std::string& path, Match* match) const;

  std::string template_;
  std::vector<Piece> pieces_;
  bool has_macros_ = false;
};

// How many days a filebox's oldest bundle may wait before the queue report
// warns: `horizon` days less than MaxAge, so that the warning comes before the
// purge that deletes it, but at least a day; 7 where MaxAge deletes nothing.
int64_t WarningDays(int32_t max_age, int32_t horizon);

// True when a bundle written at `oldest` has waited, at `now`, at least
// WarningDays(max_age, horizon) calendar days.
bool IsOverdue(const LocalTime& oldest, const LocalTime& now, int32_t max_age, int32_t horizon);

// Reads the dates of a locale's short form back, by where the day, the month
// and the year stand in the short date of kSampleDate.
class ShortDateReader {
 public:
  // Two-digit numbers each, none of them the same or a possible other part.
  static constexpr LocalTime kSampleDate{2033, 11, 22, 12, 0, 0};

  explicit ShortDateReader(std::string_view sample);

  // The date that the first three numbers of `text` give; a two-digit year
  // is taken in the century that puts it nearest `near_year`. Nothing where
  // the sample was not three numbers or `text` gives no date.
  std::optional<LocalTime> Read(std::string_view text, int near_year) const;

 private:
  int order_[3] = {-1, -1, -1};  // which number of the text is day, month, year
  bool short_year_ = false;
};

// A bundle that the purge deleted, as the delete log's line tells it.
struct Deletion {
  int line = 0;         // from 1
  std::string deleted;  // the date of the deletion, the locale's short date
  std::string address;
  std::string name;
  std::string size;
  std::string written;              // the bundle's date and time
  std::optional<int64_t> age_days;  // from its date to the deletion's, where both read
};

// The lines of a delete log (CR LF or LF) whose deletion date is one of
// `dates`, in the log's order; a line of other fields is passed over. The
// file name may hold commas: the fields around it have none.
std::vector<Deletion> RecentDeletions(std::string_view log,
                                      const std::vector<std::pair<std::string, LocalTime>>& dates,
                                      const ShortDateReader& reader);

// A wait in words: "3 days", "1 hour", "under a minute".
std::string WaitText(int64_t seconds);

struct QueueReport {
  std::vector<std::string> lines;
  bool warned = false;
};

// quillox-check --queue: one line for every filebox that the configuration's
// templates name and that exists, by path: its address, the section that a
// run for it chooses, its bundles, their bytes and how long the oldest has
// waited; a warning for each box whose oldest bundle is overdue; a warning
// for each bundle that the delete log (and its last rotation, PATH.1) says
// the purge deleted in the last QueueHorizon days; a summary. Names that
// begin with a dot are the private files of runs, never bundles.
QueueReport ReportQueue(ConfigFile& config, const std::string& program_dir);

}  // namespace quillox
