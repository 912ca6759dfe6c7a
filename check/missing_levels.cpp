#include "check/missing_levels.h"

#include "platform/files.h"

namespace quillox {

std::string NearestExistingDirectory(const std::string& path) {
  std::string dir = path;
  for (;;) {
    // Each turn takes a level off, so the walk ends.
    while (!dir.empty() && IsDirectoryDelimiter(dir.back())) dir.pop_back();
    dir = DirectoryPart(dir);
    if (dir.empty() || IsDirectory(dir)) return dir;
  }
}

}  // namespace quillox
