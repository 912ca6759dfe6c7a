#include "filebox/purge.h"

#include <set>
#include <vector>

#include "publish/private_name.h"

namespace quillox {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the link's way leads through a bundle that the purge removed
// from its directory, which its own entry names as the system writes it in full.
bool LeadsThroughRemoved(const std::vector<std::string>& chain,
                         const std::set<std::string>& removed) {
  const std::string full_dir = DirectoryPart(chain.front());
  for (size_t i = 1; i < chain.size(); ++i) {
    if (DirectoryPart(chain[i]) == full_dir &&
        removed.count(chain[i].substr(full_dir.size())) != 0) {
      return true;
    }
  }
  return false;
}

// A bundle-named link to a bundle that the purge removed would dangle and
// hold its name, a letter of the walk among them, for good: it goes too.
void RemoveLinksLeftDangling(const std::string& dir, const std::set<std::string>& removed,
                             FileSystem& file_system, RunLog& log) {
  std::vector<std::string> dangling;
  const auto consider = [&](const std::string& name, const std::vector<std::string>& chain) {
    if (LeadsThroughRemoved(chain, removed)) dangling.push_back(name);
  };
  file_system.ListLinks(dir, IsBundleName, consider);
  for (const std::string& name : dangling) {
    if (!file_system.RemoveFile(dir + name)) continue;
    log.Write(log.Text("   удаляем ссылку ") + log.Outside(name) +
              log.Text(" на удалённый бандл."));
  }
}

}  // namespace

bool IsBundleName(std::string_view name) {
  // A run's private file is no bundle until it is published.
  if (IsPrivateBundleName(name)) return false;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot < 3) return false;
  const char first = UpperAscii(name[dot + 1]);
  const char second = UpperAscii(name[dot + 2]);
  for (const char* day : {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}) {
    if (first == day[0] && second == day[1]) return true;
  }
  return false;
}

std::optional<uint32_t> ToDosDateTime(const LocalTime& time) {
  if (time.year < 1980 || time.year > 2107) return std::nullopt;
  return static_cast<uint32_t>(time.year - 1980) << 25 | static_cast<uint32_t>(time.month) << 21 |
         static_cast<uint32_t>(time.day) << 16 | static_cast<uint32_t>(time.hour) << 11 |
         static_cast<uint32_t>(time.minute) << 5 | static_cast<uint32_t>(time.second / 2);
}

LocalTime FromDosDateTime(uint32_t dos) {
  LocalTime time;
  time.year = 1980 + static_cast<int>(dos >> 25);
  time.month = static_cast<int>(dos >> 21 & 0x0F);
  time.day = static_cast<int>(dos >> 16 & 0x1F);
  time.hour = static_cast<int>(dos >> 11 & 0x1F);
  time.minute = static_cast<int>(dos >> 5 & 0x3F);
  time.second = static_cast<int>(dos & 0x1F) * 2;
  return time;
}

uint64_t AgeCutoff(const LocalTime& now, int32_t max_age) {
  const LocalTime cutoff = AddDays(now, -static_cast<int64_t>(max_age));
  if (cutoff.year < 1980) return 0;
  if (cutoff.year > 2107) return uint64_t{1} << 32;
  return *ToDosDateTime(cutoff);
}

AgeRule::AgeRule(int32_t max_age, const LocalTime& now)
    : max_age_(max_age), cutoff_(max_age > 0 ? AgeCutoff(now, max_age) : 0) {}

bool AgeRule::IsDue(const FileInfo& bundle) const {
  const std::optional<uint32_t> written = ToDosDateTime(bundle.last_write);
  return DeletesAny() && written && *written < cutoff_;
}

bool PurgeAgedBundles(const PurgeTarget& target, FileSystem& file_system, RunLog& log,
                      const BundleObserver& observe, const PrivateNameObserver& observe_private) {
  std::string dir = target.filebox_path;
  if (dir.empty() || dir.back() != kDirSeparator) dir += kDirSeparator;
  const LocalTime now = CurrentLocalTime();
  const AgeRule rule(target.max_age, now);
  bool bundle_due = false;
  std::set<std::string> removed;  // names of the bundles this purge removed
  // Where nothing can be due and no one asks, the listing would tell nothing.
  if (!rule.DeletesAny() && !observe) {
    log.Write(log.Text("   старые файлы не обнаружены."));
    return false;
  }
  file_system.ListFiles(
      dir,
      [&observe_private](std::string_view name) {
        if (observe_private && IsPrivateBundleName(name)) observe_private(name);
        return IsBundleName(name);
      },
      [&](const FileInfo& bundle) {
        const bool due = rule.IsDue(bundle);
        if (observe) observe(bundle, due);
        if (!due) return;
        bundle_due = true;
        const bool removed_now = file_system.RemoveFile(dir + bundle.name);
        if (removed_now) removed.insert(bundle.name);
        // The delete log's too, which may be on while the run log is off.
        const std::string name = LoggedText(bundle.name, log.charset());
        const std::string written =
            DateTimeText(FromDosDateTime(*ToDosDateTime(bundle.last_write)), log.charset());
        log.Write(log.Text("   удаляем бандл ") + name + log.Text(" созданый ") + written);
        if (!removed_now) {
          log.Write(log.Text("   ошибка удаления бандла."));
          return;
        }
        if (!target.delete_log_file) return;
        const int missed_turns = file_system.MissedTurns();
        NameRefusal refusal = NameRefusal::kNone;
        file_system.AppendToFile(*target.delete_log_file,
                                 ShortDateText(now, log.charset()) + "," + target.address_text +
                                     "," + name + "," + std::to_string(bundle.size) + "," +
                                     written + "\r\n",
                                 &refusal);
        if (file_system.MissedTurns() > missed_turns) {
          log.Write(log.Text("   очередь к журналу удалений стоит, пишем в обход неё."));
        }
        if (refusal != NameRefusal::kNone) {
          log.Write(log.Text("   журнал удалений не записан: ") + log.Text(RefusalText(refusal)));
        }
      });
  if (!removed.empty()) RemoveLinksLeftDangling(dir, removed, file_system, log);
  if (!bundle_due) log.Write(log.Text("   старые файлы не обнаружены."));
  return true;
}

}  // namespace quillox
