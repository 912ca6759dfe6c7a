#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/process.h"

namespace quillox::testing {

// Keeps a file from being removed, renamed or replaced until the end of the
// scope: on POSIX immutable (chattr +i), which holds even for root; on
// Windows read-only, which DeleteFile and MoveFileEx refuse.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)) { locked_ = Keep(true); }
  ~ImmutableFile() {
    if (locked_) Keep(false);
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool locked() const { return locked_; }
  const std::string& path() const { return path_; }

 private:
  bool Keep(bool keep) const {
    if (!kPosix) {
      std::error_code error;
      std::filesystem::permissions(path_, std::filesystem::perms::owner_write,
                                   keep ? std::filesystem::perm_options::remove
                                        : std::filesystem::perm_options::add,
                                   error);
      return !error;
    }
    return RunProcess({"chattr", keep ? "+i" : "-i", path_}, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"},
                      "/")
               .exit_code == 0;
  }

  std::string path_;
  bool locked_ = false;
};

}  // namespace quillox::testing
