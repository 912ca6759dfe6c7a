#include "platform/files.h"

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

}  // namespace quillox
