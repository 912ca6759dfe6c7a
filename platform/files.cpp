#include "platform/files.h"

#include <utility>

namespace quillox {

std::string DirectoryPart(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsDirectoryDelimiter(path[i])) return path.substr(0, i + 1);
  }
  return std::string();
}

bool HasDirectoryPart(std::string_view path) {
  for (char c : path) {
    if (IsDirectoryDelimiter(c)) return true;
  }
  return false;
}

std::string RefusedPathPart(const std::string& path) {
  for (size_t start = 0; start < path.size();) {
    size_t end = start;
    while (end < path.size() && !IsDirectoryDelimiter(path[end])) ++end;
    const std::string name = path.substr(start, end - start);
    const std::string why = name.empty() ? std::string() : RefusedName(name);
    if (!why.empty()) return (name.size() > 40 ? name.substr(0, 40) + "..." : name) + " is " + why;
    start = end + 1;
  }
  return std::string();
}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = -1;
  }
  return *this;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

int64_t FileSystem::AdvanceWriteTime(const std::string& path,
                                     const std::function<int64_t(std::optional<int64_t>)>& next) {
  const std::optional<int64_t> before = WriteTime(path);
  const int64_t time = next(before);
  if (!before) CreateNewFile(path, "");
  SetWriteTime(path, time);
  return time;
}

}  // namespace quillox
