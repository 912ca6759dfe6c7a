#include "filebox/purge.h"

namespace quillox {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool IsBundleName(std::string_view name) {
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

void PurgeAgedBundles(const PurgeTarget& target, FileSystem& file_system, RunLog& log,
                      const BundleObserver& observe) {
  std::string dir = target.filebox_path;
  if (dir.empty() || dir.back() != kDirSeparator) dir += kDirSeparator;
  const LocalTime now = CurrentLocalTime();
  const AgeRule rule(target.max_age, now);
  bool bundle_due = false;
  // Where nothing can be due and no one asks, the listing would tell nothing.
  if (!rule.DeletesAny() && !observe) {
    log.Write(log.Text("   старые файлы не обнаружены."));
    return;
  }
  file_system.ListFiles(
      dir, IsBundleName,
      [&](const FileInfo& bundle) {
        const bool due = rule.IsDue(bundle);
        if (observe) observe(bundle, due);
        if (!due) return;
        bundle_due = true;
        const bool removed = file_system.RemoveFile(dir + bundle.name);
        // The delete log's too, which may be on while the run log is off.
        const std::string name = OutsideText(bundle.name, log.charset());
        const std::string written = DateTimeText(FromDosDateTime(*ToDosDateTime(bundle.last_write)),
                                                 log.charset());
        log.Write(log.Text("   удаляем бандл ") + name + log.Text(" созданый ") + written);
        if (!removed) {
          log.Write(log.Text("   ошибка удаления бандла."));
          return;
        }
        if (!target.delete_log_file) return;
        file_system.AppendToFile(*target.delete_log_file,
                                 ShortDateText(now, log.charset()) + "," + target.address_text +
                                     "," + name + "," + std::to_string(bundle.size) + "," +
                                     written + "\r\n");
      });
  if (!bundle_due) log.Write(log.Text("   старые файлы не обнаружены."));
}

}  // namespace quillox
