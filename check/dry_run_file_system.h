#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quillox {

// The real file system for what a run reads, with every change it would make
// recorded instead of made, and seen by what the run reads after it: a
// removed file is gone, a created directory is there and empty.
class DryRunFileSystem : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  void ListFiles(const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
                 const std::function<void(const FileInfo& file)>& consume) override;
  FileStatus StatFile(const std::string& path) override;
  // True where the system would create the directory: nothing is at the path
  // and the directory above it exists.
  bool MakeDirectory(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool AppendToFile(const std::string& path, std::string_view bytes) override;
  // Recorded as moves and copies where the system would make them.
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  bool ReplaceFile(const std::string& from, const std::string& to) override;
  bool ExchangeFiles(const std::string& a, const std::string& b) override;
  bool CopyFile(const std::string& from, const std::string& to) override;

  const std::vector<std::string>& removed() const { return removed_; }
  const std::vector<std::string>& appended() const { return appended_; }  // path, then the bytes
  const std::vector<std::string>& moved() const { return moved_; }  // from, then to; a copy too

 private:
  bool IsCreated(const std::string& path) const;

  FileSystem& real_;
  std::set<std::string> created_;
  std::vector<std::string> removed_;
  std::vector<std::string> appended_;
  std::vector<std::string> moved_;
};

}  // namespace quillox
