#include "check/dry_run_file_system.h"

#include <algorithm>

namespace quillox {

void DryRunFileSystem::ListFiles(const std::string& dir,
                                 const std::function<bool(std::string_view name)>& wanted,
                                 const std::function<void(const FileInfo& file)>& consume) {
  if (IsCreated(dir)) return;
  real_.ListFiles(dir, wanted, [&](const FileInfo& file) {
    if (std::find(removed_.begin(), removed_.end(), dir + file.name) == removed_.end()) consume(file);
  });
}

FileStatus DryRunFileSystem::StatFile(const std::string& path) {
  if (std::find(removed_.begin(), removed_.end(), path) != removed_.end()) return {};
  if (IsCreated(DirectoryPart(path))) return {};
  return real_.StatFile(path);
}

bool DryRunFileSystem::MakeDirectory(const std::string& path) {
  std::string dir = path;
  while (!dir.empty() && IsDirectoryDelimiter(dir.back())) dir.pop_back();
  if (dir.empty() || IsDirectory(dir) || real_.StatFile(dir).kind != FileStatus::kAbsent) return false;
  const std::string parent = DirectoryPart(dir);
  if (!parent.empty() && !CanWriteDirectory(parent)) return false;
  created_.insert(dir);
  return true;
}

bool DryRunFileSystem::RemoveFile(const std::string& path) {
  removed_.push_back(path);
  return true;
}

bool DryRunFileSystem::AppendToFile(const std::string& path, std::string_view bytes) {
  appended_.push_back(path);
  appended_.emplace_back(bytes);
  return true;
}

bool DryRunFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (StatFile(from).kind != FileStatus::kRegular || StatFile(to).kind != FileStatus::kAbsent) {
    return false;
  }
  moved_.push_back(from);
  moved_.push_back(to);
  return true;
}

bool DryRunFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  if (StatFile(from).kind != FileStatus::kRegular) return false;
  moved_.push_back(from);
  moved_.push_back(to);
  return true;
}

bool DryRunFileSystem::ExchangeFiles(const std::string& a, const std::string& b) {
  if (StatFile(a).kind != FileStatus::kRegular || StatFile(b).kind != FileStatus::kRegular) {
    return false;
  }
  moved_.push_back(a);
  moved_.push_back(b);
  moved_.push_back(b);
  moved_.push_back(a);
  return true;
}

bool DryRunFileSystem::CopyFile(const std::string& from, const std::string& to) {
  return RenameNoReplace(from, to);
}

bool DryRunFileSystem::IsCreated(const std::string& path) const {
  std::string dir = path;
  while (!dir.empty() && IsDirectoryDelimiter(dir.back())) dir.pop_back();
  return created_.count(dir) != 0;
}

}  // namespace quillox
