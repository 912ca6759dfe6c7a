#include "filebox/purge.h"

#include "platform/text.h"

namespace quillox {

bool IsBundleName(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot < 3) return false;
  const std::string stem = AsciiUpper(std::string(name.substr(dot, 3)));
  for (const char* day : {".MO", ".TU", ".WE", ".TH", ".FR", ".SA", ".SU"}) {
    if (stem == day) return true;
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

void PurgeAgedBundles(const PurgeTarget& target, FileSystem& file_system, RunLog& log) {
  std::string dir = target.filebox_path;
  if (dir.empty() || dir.back() != kDirSeparator) dir += kDirSeparator;
  bool bundle_due = false;
  for (const FileInfo& file : file_system.ListFiles(dir)) {
    // A negative MaxAge would put the cutoff in the future and take every unsent bundle.
    if (!IsBundleName(file.name) || target.max_age <= 0) continue;
    // A time that a DOS date-time cannot hold has no age to judge: the file stays.
    const std::optional<uint32_t> written = ToDosDateTime(file.last_write);
    if (!written) continue;
    const LocalTime now = CurrentLocalTime();
    if (*written >= AgeCutoff(now, target.max_age)) continue;

    bundle_due = true;
    const bool removed = file_system.RemoveFile(dir + file.name);
    const std::string name = log.Outside(file.name);
    const std::string written_text = DateTimeText(FromDosDateTime(*written), log.charset());
    log.Write(log.Text("   удаляем бандл ") + name + log.Text(" созданый ") + written_text);
    if (!removed) {
      log.Write(log.Text("   ошибка удаления бандла."));
      continue;
    }
    if (!target.delete_log_file) continue;
    file_system.AppendToFile(*target.delete_log_file,
                             ShortDateText(now, log.charset()) + "," + target.address_text + "," + name +
                                 "," + std::to_string(file.size) + "," + written_text + "\r\n");
  }
  if (!bundle_due) log.Write(log.Text("   старые файлы не обнаружены."));
}

}  // namespace quillox
