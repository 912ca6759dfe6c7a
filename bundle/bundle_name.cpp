#include "bundle/bundle_name.h"

#include <cstdio>

namespace quillox {
namespace {

uint32_t AddressCode(const LinkAddress& address) {
  if (address.point != 0) return 65536 - address.point;
  if (address.node != 0) return 131072 - address.node;
  return 0;
}

// The letter that follows `letter` in the sequence; the seven characters from
// ":" to "@" never belong to it.
unsigned char NextLetter(unsigned char letter) { return letter == '9' ? 'A' : letter + 1; }

}  // namespace

std::string BundleBaseName(const LocalTime& date, const LinkAddress& address) {
  char name[16];
  std::snprintf(name, sizeof name, "%03X%05X", static_cast<unsigned>(DayOfYear(date)),
                static_cast<unsigned>(AddressCode(address)));
  return name;
}

char HighestLetter(const std::string& arc_extension) {
  return arc_extension.empty() ? 'Z' : arc_extension.back();
}

bool IsBundleFull(int64_t size, int32_t arc_size) {
  // 5 × size > 4864 × ARCsize, exactly and without overflow: for sizes of 0 and
  // more the truncating division gives the same outcome as exact arithmetic.
  return size > int64_t{4864} * arc_size / 5;
}

namespace {

// Whether the bundle found at `path` may grow no more, for the rule's own
// reasons or because `held` refuses it.
bool MayNotAdd(const FileStatus& status, const std::string& path, const ExtensionRule& rule,
               const HeldPacket& held, LetterLook* look) {
  // A FIFO or a device must never reach the archiver, which would wait on it.
  if (status.kind == FileStatus::kOther) return true;
  if (status.kind != FileStatus::kRegular) return false;
  if (!rule.may_add) return true;
  if (held) look->held = held(path);
  if (look->held) return true;
  // What is added to takes the bundle's name in the end: a bundle that cannot
  // give its name up (chattr +i, another user's in a sticky box, one a mailer
  // holds open on Windows) would fail every run that chose it.
  return !CanRemoveFile(path);
}

// ARCsize -1: the caller's extension, or, where that bundle may not be added
// to, the first free name after it.
std::optional<std::string> KeepExtension(FileSystem& file_system, const std::string& prefix,
                                         const std::string& extension, const ExtensionRule& rule,
                                         std::vector<LetterLook>* looked, const HeldPacket& held) {
  std::string candidate = extension;
  for (;;) {
    LetterLook look{candidate, file_system.StatFile(prefix + candidate), false, std::nullopt};
    look.full = MayNotAdd(look.status, prefix + candidate, rule, held, &look);
    const bool taken = look.full;
    if (looked) looked->push_back(look);
    if (!taken) return candidate;
    if (candidate.empty()) return std::nullopt;
    unsigned char last = static_cast<unsigned char>(candidate.back());
    const bool in_sequence = (last >= '0' && last <= '9') || (last >= 'A' && last < 'Z');
    if (!in_sequence) return std::nullopt;
    candidate.back() = static_cast<char>(NextLetter(last));
  }
}

}  // namespace

std::optional<std::string> ChooseBundleExtension(
    FileSystem& file_system, const std::string& filebox_path, const std::string& base_name,
    const std::string& extension, const ExtensionRule& rule, std::vector<LetterLook>* looked,
    const HeldPacket& held) {
  std::string prefix = filebox_path;
  if (prefix.empty() || prefix.back() != kDirSeparator) prefix += kDirSeparator;
  prefix += base_name;
  if (rule.arc_size == -1 && rule.may_add && !held) return extension;
  if (rule.arc_size == -1) return KeepExtension(file_system, prefix, extension, rule, looked, held);
  const std::string stem = extension.substr(0, 3);

  unsigned char highest = static_cast<unsigned char>(rule.highest_letter);
  if (highest >= ':' && highest <= '@') highest = '9';
  if (highest < '0') return std::string();

  std::string previous;  // the bundle found under the letter before
  bool previous_full = false;
  for (unsigned char letter = '0';; letter = NextLetter(letter)) {
    const std::string candidate = stem + static_cast<char>(letter);
    LetterLook look{candidate, file_system.StatFile(prefix + candidate), false, std::nullopt};
    const FileStatus& status = look.status;
    const bool size_full =
        status.kind == FileStatus::kRegular && IsBundleFull(status.size, rule.arc_size);
    // The last letter takes more than ARCsize rather than nothing: only there
    // is a full bundle asked whether it may be added to.
    const bool last = letter == highest;
    const bool may_not_add =
        (!size_full || last) && MayNotAdd(status, prefix + candidate, rule, held, &look);
    look.full = size_full || may_not_add;
    const bool full = look.full;
    if (looked) looked->push_back(look);
    if (status.kind == FileStatus::kAbsent)
      return previous.empty() || previous_full ? candidate : previous;
    if (last) {
      if (may_not_add) return std::nullopt;
      return candidate;
    }
    previous = candidate;
    previous_full = full;
  }
}

std::optional<std::string> MakeBundleName(FileSystem& file_system, const LinkAddress& address,
                                          const std::string& filebox_path,
                                          const std::string& extension, const ExtensionRule& rule,
                                          std::vector<LetterLook>* looked, const HeldPacket& held) {
  const std::string base_name = BundleBaseName(CurrentLocalTime(), address);
  const std::optional<std::string> chosen =
      ChooseBundleExtension(file_system, filebox_path, base_name, extension, rule, looked, held);
  if (!chosen) return std::nullopt;
  return base_name + *chosen;
}

}  // namespace quillox
