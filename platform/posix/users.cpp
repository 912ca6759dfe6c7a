#include "platform/users.h"

#include <dirent.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/posix/user_files.h"

namespace quillox {
namespace {

// The system's own files, not the name service: a static executable cannot
// load the libraries that the name service would need.
struct AccountFiles {
  std::string passwd;
  std::string group;
};

const AccountFiles& TheAccountFiles() {
  static const AccountFiles files = [] {
    AccountFiles read;
    ReadWholeFile("/etc/passwd", &read.passwd);
    ReadWholeFile("/etc/group", &read.group);
    return read;
  }();
  return files;
}

class PosixOwnerships : public Ownerships {
 public:
  FileOwnership Stat(const std::string& path) override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    FileOwnership file;
    file.kind = S_ISDIR(st.st_mode)   ? FileOwnership::kDirectory
                : S_ISREG(st.st_mode) ? FileOwnership::kFile
                                      : FileOwnership::kOther;
    file.uid = st.st_uid;
    file.gid = st.st_gid;
    file.mode = st.st_mode & 07777;
    const AccountFiles& names = TheAccountFiles();
    file.owner = NameOfId(names.passwd, file.uid) + ":" + NameOfId(names.group, file.gid);
    return file;
  }

  std::vector<std::string> Entries(const std::string& dir) override {
    std::vector<std::string> names;
    DIR* listing = opendir(dir.c_str());
    if (!listing) return names;
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(listing);
    return names;
  }
};

}  // namespace

bool UserAccountsSupported() { return true; }

std::optional<UserAccount> FindUserAccount(const std::string& name) {
  const AccountFiles& files = TheAccountFiles();
  return UserAccountFromFiles(files.passwd, files.group, name);
}

Ownerships& RealOwnerships() {
  static PosixOwnerships ownerships;
  return ownerships;
}

}  // namespace quillox
