#include "platform/files.h"

namespace quillox {

bool HasDirectoryPart(std::string_view path) {
  for (char c : path) {
    if (IsDirectoryDelimiter(c)) return true;
  }
  return false;
}

}  // namespace quillox
