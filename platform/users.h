#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillox {

// A user of the system, as the owners and modes of files meet it.
struct UserAccount {
  std::string name;
  uint32_t uid = 0;
  uint32_t gid = 0;              // the primary group
  std::string group;             // the primary group's name
  std::vector<uint32_t> groups;  // every group the user is in, the primary one included
};

// True where files have owners and mode bits that decide who may use them:
// POSIX, not Windows. (Per platform.)
bool UserAccountsSupported();

// The account of that name in the system's own user and group files, or
// nothing. (Per platform.)
std::optional<UserAccount> FindUserAccount(const std::string& name);

// Who owns what a path names, and its mode bits.
struct FileOwnership {
  enum Kind { kAbsent, kFile, kDirectory, kOther };
  Kind kind = kAbsent;
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t mode = 0;  // the permission bits, sticky bit included
  std::string owner;  // "user:group", by name where the system names them
};

// The file system as owners and modes show it, so that tests can hand the
// checker any owner without being that user.
class Ownerships {
 public:
  virtual ~Ownerships() = default;
  virtual FileOwnership Stat(const std::string& path) = 0;
  // The names in the directory, "." and ".." left out; nothing when it cannot be read.
  virtual std::vector<std::string> Entries(const std::string& dir) = 0;
};

// The operating system's own. (Per platform.)
Ownerships& RealOwnerships();

}  // namespace quillox
