/*
 * Creates a directory along with the parents it lacks. The path itself is tried first; if that
 * fails, the absent levels are collected walking upwards and then created outermost first.
 */
#include "filebox/make_filebox.h"

#include <vector>

namespace quillox {
namespace {

std::string WithoutTrailingDelimiters(std::string path) {
  while (path.size() > 1 && IsDirectoryDelimiter(path.back())) path.pop_back();
  return path;
}

}  // namespace

bool MakeFilebox(FileSystem& file_system, const std::string& path) {
  if (file_system.MakeDirectory(path)) return true;
  // The levels that are missing, innermost first, up to one that is there.
  std::vector<std::string> missing;
  for (std::string level = WithoutTrailingDelimiters(path);
       !level.empty() && file_system.StatFile(level).kind == FileStatus::kAbsent &&
       !IsDirectory(level);
       level = WithoutTrailingDelimiters(DirectoryPart(level))) {
    missing.push_back(level);
    if (DirectoryPart(level).empty() || DirectoryPart(level) == level) break;
  }
  // With fewer than two levels absent, no missing parent explains the failure, so there is nothing
  // more to create.
  if (missing.size() < 2) return false;
  for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
    if (!file_system.MakeDirectory(*level)) return false;
  }
  return true;
}

}  // namespace quillox
