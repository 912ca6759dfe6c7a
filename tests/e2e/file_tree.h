#pragma once

#include <map>
#include <string>
#include <vector>

namespace quillox::testing {

// Every entry under `dir` (links not followed) with its kind, size, time and
// link target, by path relative to `dir`, leaving out the paths in `skipped`
// with all they hold: two snapshots differ when anything else in the tree was
// created, removed, written or touched.
std::map<std::string, std::string> FileTree(const std::string& dir,
                                            const std::vector<std::string>& skipped = {});

}  // namespace quillox::testing
