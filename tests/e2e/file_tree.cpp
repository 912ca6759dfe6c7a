#include "tests/e2e/file_tree.h"

#include <algorithm>
#include <filesystem>

namespace quillox::testing {

std::map<std::string, std::string> FileTree(const std::string& dir,
                                            const std::vector<std::string>& skipped) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().lexically_relative(dir).string();
    if (std::find(skipped.begin(), skipped.end(), path) != skipped.end()) {
      it.disable_recursion_pending();
      continue;
    }
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status)) {
      tree[path] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      tree[path] = "directory";
    } else if (!fs::is_regular_file(status)) {
      tree[path] = "special file";
    } else {
      tree[path] = "file of " + std::to_string(it->file_size()) + " bytes, written at " +
                   std::to_string(it->last_write_time().time_since_epoch().count());
    }
  }
  return tree;
}

}  // namespace quillox::testing
