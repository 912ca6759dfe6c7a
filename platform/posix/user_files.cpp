#include "platform/posix/user_files.h"

#include <vector>

namespace quillox {
namespace {

// The colon-separated fields of each line, lines without enough of them skipped.
template <typename Visit>
void ForEachEntry(std::string_view text, size_t fields_wanted, Visit visit) {
  std::vector<std::string_view> fields;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    fields.clear();
    for (size_t from = 0;;) {
      const size_t colon = line.find(':', from);
      fields.push_back(
          line.substr(from, colon == std::string_view::npos ? line.size() - from : colon - from));
      if (colon == std::string_view::npos) break;
      from = colon + 1;
    }
    if (fields.size() >= fields_wanted && !fields[0].empty() && fields[0][0] != '#') {
      if (!visit(fields)) return;
    }
  }
}

std::optional<uint32_t> ParseId(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(value);
}

bool ListsMember(std::string_view members, std::string_view name) {
  for (size_t from = 0; from <= members.size();) {
    size_t comma = members.find(',', from);
    if (comma == std::string_view::npos) comma = members.size();
    if (members.substr(from, comma - from) == name) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace

std::optional<UserAccount> UserAccountFromFiles(std::string_view passwd, std::string_view group,
                                                const std::string& name) {
  std::optional<UserAccount> account;
  // name:password:uid:gid:...
  ForEachEntry(passwd, 4, [&](const std::vector<std::string_view>& fields) {
    if (fields[0] != name) return true;
    const std::optional<uint32_t> uid = ParseId(fields[2]);
    const std::optional<uint32_t> gid = ParseId(fields[3]);
    if (uid && gid) account = UserAccount{name, *uid, *gid, std::to_string(*gid), {*gid}};
    return false;
  });
  if (!account) return std::nullopt;
  // name:password:gid:member,member
  ForEachEntry(group, 4, [&](const std::vector<std::string_view>& fields) {
    const std::optional<uint32_t> gid = ParseId(fields[2]);
    if (!gid) return true;
    if (*gid == account->gid) account->group = std::string(fields[0]);
    if (*gid != account->gid && ListsMember(fields[3], name)) account->groups.push_back(*gid);
    return true;
  });
  return account;
}

std::string NameOfId(std::string_view passwd_or_group, uint32_t id) {
  std::string name = std::to_string(id);
  ForEachEntry(passwd_or_group, 4, [&](const std::vector<std::string_view>& fields) {
    if (ParseId(fields[2]) != id) return true;
    name = std::string(fields[0]);
    return false;
  });
  return name;
}

}  // namespace quillox
