#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
// warns: a day more than MaxAge, or 7 where MaxAge deletes nothing.
int64_t WarningDays(int32_t max_age);

// True when a bundle written at `oldest` has waited, at `now`, longer than
// WarningDays(max_age) calendar days.
bool IsOverdue(const LocalTime& oldest, const LocalTime& now, int32_t max_age);

// A wait in words: "3 days", "1 hour", "under a minute".
std::string WaitText(int64_t seconds);

struct QueueReport {
  std::vector<std::string> lines;
  bool warned = false;
};

// quillox-check --queue: one line for every filebox that the configuration's
// templates name and that exists, by path: its address, the section that a
// run for it chooses, its bundles, their bytes and how long the oldest has
// waited; a warning for each box whose oldest bundle is overdue; a summary.
// Names that begin with a dot are the private files of runs, never bundles.
QueueReport ReportQueue(ConfigFile& config, const std::string& program_dir);

}  // namespace quillox
