#include "check/dry_run_file_system.h"

namespace quillox {
namespace {

std::string WithoutTrailingDelimiters(std::string path) {
  while (!path.empty() && IsDirectoryDelimiter(path.back())) path.pop_back();
  return path;
}

std::string NameOf(const std::string& path) { return path.substr(DirectoryPart(path).size()); }

}  // namespace

DryRunFileSystem::Removal DryRunFileSystem::RemovalOf(const std::vector<std::string>& chain) const {
  for (size_t i = 0; i < chain.size(); ++i) {
    if (removed_entries_.count(chain[i]) != 0)
      return i == 0 ? Removal::kRemoved : Removal::kDangling;
  }
  return Removal::kNone;
}

void DryRunFileSystem::ListFiles(const std::string& dir,
                                 const std::function<bool(std::string_view name)>& wanted,
                                 const std::function<void(const FileInfo& file)>& consume) {
  if (IsCreated(dir)) return;
  std::string prefix = dir;
  if (prefix.empty() || !IsDirectoryDelimiter(prefix.back())) prefix += kDirSeparator;
  // A file that an append creates during the listing is not listed.
  const std::set<std::string> new_files = new_files_;
  const std::string full_dir = FullDirectoryName(prefix);
  real_.ListFiles(dir, wanted, [&](const FileInfo& file) {
    const std::vector<std::string> chain = file.may_be_link ? LinkChainIn(full_dir, file.name)
                                                            : std::vector<std::string>{full_dir + file.name};
    // The listing passes over what is gone and what a link to it leaves.
    if (RemovalOf(chain) != Removal::kNone) return;
    const auto grown = grown_.find(chain.back());
    if (grown == grown_.end()) return consume(file);
    FileInfo written = file;
    written.size += grown->second;
    written.last_write = CurrentLocalTime();
    consume(written);
  });
  for (const std::string& entry : new_files) {
    const std::string name = NameOf(entry);
    if (!wanted(name) || LinkChainIn(full_dir, name).front() != entry) continue;
    if (RemovalOf({entry}) != Removal::kNone || real_.StatFile(entry).kind != FileStatus::kAbsent)
      continue;
    FileInfo file;
    file.name = name;
    const auto grown = grown_.find(entry);
    file.size = grown == grown_.end() ? 0 : grown->second;
    file.last_write = CurrentLocalTime();
    consume(file);
  }
}

FileStatus DryRunFileSystem::StatFile(const std::string& path) {
  if (created_files_.count(path)) return {FileStatus::kRegular, 0};
  if (IsCreated(DirectoryPart(path))) return {};
  const std::vector<std::string> chain = LinkChain(path);
  switch (RemovalOf(chain)) {
    case Removal::kRemoved:
      return {};
    case Removal::kDangling:
      return {FileStatus::kOther, 0};  // a link to nowhere, as the system tells it
    case Removal::kNone:
      break;
  }
  FileStatus status = real_.StatFile(path);
  const auto grown = grown_.find(chain.back());
  const int64_t bytes = grown == grown_.end() ? 0 : grown->second;
  if (status.kind == FileStatus::kAbsent && new_files_.count(chain.back()) != 0)
    return {FileStatus::kRegular, bytes};
  if (status.kind == FileStatus::kRegular) status.size += bytes;
  return status;
}

bool DryRunFileSystem::MakeDirectory(const std::string& path) {
  const std::string dir = WithoutTrailingDelimiters(path);
  if (dir.empty() || IsCreated(dir) || IsDirectory(dir) ||
      real_.StatFile(dir).kind != FileStatus::kAbsent) {
    return false;
  }
  const std::string parent = DirectoryPart(dir);
  if (!parent.empty() && !IsCreated(parent) && !CanWriteDirectory(parent)) return false;
  if (!RefusedName(NameOf(dir)).empty()) return false;
  created_.insert(dir);
  return true;
}

bool DryRunFileSystem::RemoveFile(const std::string& path) {
  const std::vector<std::string> chain = LinkChain(path);
  if (RemovalOf({chain.front()}) != Removal::kNone || !CanRemoveFile(path)) return false;
  removed_.push_back(path);
  removed_entries_.insert(chain.front());
  return true;
}

bool DryRunFileSystem::AppendToFile(const std::string& path, std::string_view bytes,
                                    NameRefusal* refusal) {
  if (refusal) *refusal = NameRefusal::kNone;
  const std::string entry = LinkChain(path).back();
  const bool created = grown_.count(entry) == 0 && new_files_.count(entry) == 0 &&
                       real_.StatFile(path).kind == FileStatus::kAbsent;
  if (created) {
    const std::string dir = DirectoryPart(entry);
    if (!IsCreated(dir) && !CanWriteDirectory(dir.empty() ? "." : dir)) return false;
    new_files_.insert(entry);
  }
  appended_.push_back(path);
  appended_.emplace_back(bytes);
  // Opening a file for appending leaves its time alone; only bytes make it written now.
  if (!bytes.empty()) grown_[entry] += static_cast<int64_t>(bytes.size());
  return true;
}

void DryRunFileSystem::ListLinks(
    const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
    const std::function<void(const std::string& name, const std::vector<std::string>& chain)>&
        consume) {
  if (IsCreated(dir)) return;
  real_.ListLinks(dir, wanted, [&](const std::string& name, const std::vector<std::string>& chain) {
    if (RemovalOf({chain.front()}) == Removal::kNone) consume(name, chain);
  });
}

bool DryRunFileSystem::CreateNewFile(const std::string& path, std::string_view, FileLock*) {
  if (created_files_.count(path) || StatFile(path).kind != FileStatus::kAbsent ||
      IsDirectory(path)) {
    return false;
  }
  const std::string dir = DirectoryPart(path);
  if (!IsCreated(dir) && !CanWriteDirectory(dir.empty() ? "." : dir)) return false;
  created_files_.insert(path);
  return true;
}

namespace {

// A name the system would not take from its file: a rename needs what a
// removal needs (the directory writable, the sticky bit's owner, no chattr +i).
bool KeepsItsName(FileSystem& real, const std::string& path) {
  return real.StatFile(path).kind == FileStatus::kRegular && !CanRemoveFile(path);
}

}  // namespace

bool DryRunFileSystem::RenameNoReplace(const std::string& from, const std::string& to) {
  if (StatFile(from).kind != FileStatus::kRegular || StatFile(to).kind != FileStatus::kAbsent ||
      KeepsItsName(real_, from)) {
    return false;
  }
  moved_.push_back(from);
  moved_.push_back(to);
  return true;
}

bool DryRunFileSystem::ReplaceFile(const std::string& from, const std::string& to) {
  if (StatFile(from).kind != FileStatus::kRegular || KeepsItsName(real_, from) ||
      KeepsItsName(real_, to)) {
    return false;
  }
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

CopyResult DryRunFileSystem::CopyFile(const HeldFile& from, const std::string& to) {
  if (!from.held() || StatFile(to).kind != FileStatus::kAbsent) return CopyResult::kFailed;
  moved_.push_back(from.path());
  moved_.push_back(to);
  return CopyResult::kCopied;
}

bool DryRunFileSystem::RemoveFileIfSame(const std::string& path, const FileVersion& version) {
  const std::optional<FileVersion> found = ReadFileVersion(path);
  if (!found || *found != version) return false;
  return RemoveFile(path);
}

bool DryRunFileSystem::MakePrivateDirectory(const std::string& path) { return MakeDirectory(path); }

bool DryRunFileSystem::RemoveTree(const std::string& path) {
  if (StatFile(path).kind == FileStatus::kAbsent && !IsCreated(path)) return false;
  // A directory is emptied first: its own entries must be the run's to remove.
  if (IsDirectory(path) && !IsCreated(path) &&
      (!CanWriteDirectory(path) || !CanWriteDirectory(DirectoryPart(WithoutTrailingDelimiters(path))))) {
    return false;
  }
  if (!IsDirectory(path) && !CanRemoveFile(path)) return false;
  const std::vector<std::string> chain = LinkChain(path);
  removed_.push_back(path);
  removed_entries_.insert(chain.front());
  return true;
}

bool DryRunFileSystem::SetWriteTime(const std::string&, int64_t) { return true; }

std::optional<int64_t> DryRunFileSystem::WriteTime(const std::string& path) {
  return real_.WriteTime(path);
}

bool DryRunFileSystem::IsCreated(const std::string& path) const {
  return created_.count(WithoutTrailingDelimiters(path)) != 0;
}

}  // namespace quillox
