#include "publish/private_name.h"

#include <string>

#include "platform/files.h"

namespace quillox {
namespace {

constexpr std::string_view kPrefix = ".quillox-";

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string PrivateDirectoryName(uint32_t pid, std::string_view random) {
  return std::string(kPrefix) + std::to_string(pid) + "." + std::string(random);
}

bool IsPrivateBundleName(std::string_view name) { return !name.empty() && name[0] == '.'; }

std::optional<PrivateName> ParsePrivateName(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  PrivateName parsed;
  size_t digits = 0;
  uint64_t pid = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    pid = pid * 10 + static_cast<uint64_t>(name[digits] - '0');
    if (pid > UINT32_MAX) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || (digits > 1 && name[0] == '0')) return std::nullopt;
  parsed.pid = static_cast<uint32_t>(pid);
  name.remove_prefix(digits);
  if (name.size() < 2 || name[0] != '.') return std::nullopt;
  parsed.rest = std::string(name.substr(1));
  return parsed;
}

LeftoverAction DecideLeftover(const PrivateName& name, uint32_t own_pid, bool owner_alive) {
  // A live run's files are its own; a file of this process's id is an older
  // run's, since this run has made none yet.
  if (name.pid != own_pid && owner_alive) return LeftoverAction::kKeep;
  return LeftoverAction::kRemove;
}

std::optional<std::string> NextBundleName(std::string_view name, char highest_letter) {
  if (name.empty()) return std::nullopt;
  unsigned char highest = static_cast<unsigned char>(highest_letter);
  if (highest >= ':' && highest <= '@') highest = '9';
  const unsigned char last = static_cast<unsigned char>(name.back());
  const bool in_sequence = (last >= '0' && last <= '9') || last >= 'A';
  if (!in_sequence || last >= highest) return std::nullopt;
  std::string next(name);
  next.back() = static_cast<char>(last == '9' ? 'A' : last + 1);
  return next;
}

std::string_view EntryName(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsDirectoryDelimiter(path[i])) return path.substr(i + 1);
  }
  return path;
}

std::string EntryKey(std::string_view entry, bool ignore_case) {
  const size_t slash = entry.find_last_of("/\\");
  if (slash != std::string_view::npos) entry.remove_prefix(slash + 1);
  std::string key(entry);
  if (ignore_case) {
    for (char& c : key) c = UpperAscii(c);
  }
  return key;
}

}  // namespace quillox
