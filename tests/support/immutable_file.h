#pragma once

#include <string>

#include "tests/support/process.h"

namespace quillox::testing {

// POSIX: makes a file immutable (chattr +i), which keeps even root from
// removing it, until the end of the scope.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : path_(std::move(path)) { locked_ = Chattr("+i") == 0; }
  ~ImmutableFile() {
    if (locked_) Chattr("-i");
  }
  ImmutableFile(const ImmutableFile&) = delete;
  ImmutableFile& operator=(const ImmutableFile&) = delete;
  bool locked() const { return locked_; }
  const std::string& path() const { return path_; }

 private:
  int Chattr(const char* change) const {
    return RunProcess({"chattr", change, path_}, {"PATH=/usr/bin:/bin:/usr/sbin:/sbin"}, "/")
        .exit_code;
  }

  std::string path_;
  bool locked_ = false;
};

}  // namespace quillox::testing
