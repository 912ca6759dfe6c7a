#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"

namespace quillox {

// The real file system for what a run reads, with every change it would make
// recorded instead of made, and seen by what the run reads after it: a
// removed file is gone and a link to it dangles, a created directory is there
// and empty, a file appended to is there, grown and written now.
class DryRunFileSystem : public FileSystem {
 public:
  explicit DryRunFileSystem(FileSystem& real) : real_(real) {}

  void ListFiles(const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
                 const std::function<void(const FileInfo& file)>& consume) override;
  FileStatus StatFile(const std::string& path) override;
  // True where the system would create the directory: nothing is at the path,
  // the directory above it exists and can be written, or was created here,
  // and the system takes the name.
  bool MakeDirectory(const std::string& path) override;
  // True, and recorded, only where the system would remove the file.
  bool RemoveFile(const std::string& path) override;
  bool AppendToFile(const std::string& path, std::string_view bytes,
                    NameRefusal* refusal = nullptr) override;
  void ListLinks(
      const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
      const std::function<void(const std::string& name, const std::vector<std::string>& chain)>&
          consume) override;
  // True where the system would create the file: nothing is at the path and
  // its directory exists and can be written; the file is then seen as there.
  // No lock is taken.
  bool CreateNewFile(const std::string& path, std::string_view bytes,
                     FileLock* lock = nullptr) override;
  // Recorded as a removal where the file at the path is that one.
  bool RemoveFileIfSame(const std::string& path, const FileVersion& version) override;
  // As MakeDirectory.
  bool MakePrivateDirectory(const std::string& path) override;
  // Recorded as a removal where anything is at the path.
  bool RemoveTree(const std::string& path) override;
  // Recorded as moves and copies where the system would make them.
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  bool ReplaceFile(const std::string& from, const std::string& to) override;
  bool ExchangeFiles(const std::string& a, const std::string& b) override;
  CopyResult CopyFile(const HeldFile& from, const std::string& to) override;
  // Nothing is set; the time read is the real one.
  bool SetWriteTime(const std::string& path, int64_t seconds) override;
  std::optional<int64_t> WriteTime(const std::string& path) override;

  // Whether MakeDirectory created the directory at the path.
  bool IsCreated(const std::string& path) const;
  const std::vector<std::string>& removed() const { return removed_; }
  const std::vector<std::string>& appended() const { return appended_; }  // path, then the bytes
  const std::vector<std::string>& moved() const { return moved_; }  // from, then to; a copy too

 private:
  enum class Removal { kNone, kRemoved, kDangling };
  // Whether the path's own entry was removed, or a link on its way.
  Removal RemovalOf(const std::vector<std::string>& chain) const;

  FileSystem& real_;
  std::set<std::string> created_;
  std::set<std::string> created_files_;
  std::vector<std::string> removed_;
  std::set<std::string> removed_entries_;  // as LinkChain names them
  std::vector<std::string> appended_;
  std::map<std::string, int64_t> grown_;  // entry, bytes appended
  std::set<std::string> new_files_;       // entries the appends created
  std::vector<std::string> moved_;
};

}  // namespace quillox
