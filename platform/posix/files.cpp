#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_names.h"
#include "platform/posix/file_copy.h"
#include "platform/posix/outside_files.h"
#include "platform/posix/ownership.h"
#include "platform/posix/posix_util.h"
#include "platform/posix/unlink_rule.h"

namespace quillox {

const char kDirSeparator = '/';
const bool kFileNamesIgnoreCase = false;

bool IsDirectoryDelimiter(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

namespace {

// Every file is opened without waiting (a FIFO or a device must not stall the
// run) and is never inherited by the archiver.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

// Takes the bytes of a short append back off the end of the file, unless
// something was appended after them.
void TakeBack(int fd, ssize_t written) {
  const off_t end = lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end < written || fstat(fd, &st) != 0 || st.st_size != end) return;
  while (ftruncate(fd, end - written) != 0 && errno == EINTR) {
  }
}

// Appends `bytes` in one write, so that runs appending at the same time never
// mix their lines, and whole or not at all: a full disk must not leave a torn
// line for the next run's line to land on.
bool AppendWhole(int fd, std::string_view bytes) {
  ssize_t written;
  do {
    written = write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  if (written == static_cast<ssize_t>(bytes.size())) return true;
  if (written > 0) TakeBack(fd, written);
  return false;
}

}  // namespace

std::string ProgramDirectory() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.rfind('/') + 1);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CanWriteDirectory(const std::string& path) {
  return IsDirectory(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

namespace {

// Immutable or append-only, which keeps even root from removing an entry
// (or any entry of a directory): as statx told it in `st`, or else from its
// flags. Unknown, and so false, where neither can be read.
bool IsLocked(const std::string& path, const struct statx& st, int open_flags) {
  constexpr uint64_t kLocks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  if ((st.stx_attributes_mask & kLocks) == kLocks) return (st.stx_attributes & kLocks) != 0;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | open_flags | kOpenFlags);
  if (fd < 0) return false;
  int flags = 0;
  const bool locked =
      ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL));
  close(fd);
  return locked;
}

// The entry's directory and name, the directory written as its full path.
std::string FullEntryName(const std::string& path) {
  std::string dir = DirectoryPart(path);
  const std::string name = path.substr(dir.size());
  if (dir.empty()) dir = ".";
  char* full = realpath(dir.c_str(), nullptr);
  if (!full) return path;
  std::string entry = full;
  free(full);
  if (entry.back() != '/') entry += '/';
  return entry + name;
}

}  // namespace

bool CanRemoveFile(const std::string& path) {
  // statx tells the kind, the owner and the flags at once, without opening the
  // entry, which another user's mode may refuse.
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_UID;
  struct statx entry;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, kWanted, &entry) != 0 ||
      S_ISDIR(entry.stx_mode)) {
    return false;
  }
  const std::string part = DirectoryPart(path);
  const std::string dir = part.empty() ? "." : part;
  struct statx directory;
  if (statx(AT_FDCWD, dir.c_str(), 0, kWanted, &directory) != 0) return false;
  UnlinkFacts facts;
  facts.user = geteuid();
  facts.directory_writable = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  facts.directory_sticky = (directory.stx_mode & S_ISVTX) != 0;
  facts.directory_owner = directory.stx_uid;
  facts.entry_owner = entry.stx_uid;
  facts.directory_locked = IsLocked(dir, directory, O_DIRECTORY);
  // Only a regular file is opened to read its flags: a device may act on an open.
  facts.entry_locked = S_ISREG(entry.stx_mode) && IsLocked(path, entry, 0);
  return UnlinkPermitted(facts);
}

namespace {

// The chain of LinkChain from an entry already written in full.
std::vector<std::string> FollowLinks(const std::string& entry);

}  // namespace

std::vector<std::string> LinkChain(const std::string& path) { return FollowLinks(FullEntryName(path)); }

std::string FullDirectoryName(const std::string& dir) {
  std::string full = FullEntryName((dir.empty() || dir.back() == '/' ? dir : dir + "/") + ".");
  full.pop_back();  // the "."
  return full;
}

std::vector<std::string> LinkChainIn(const std::string& full_dir, std::string_view name) {
  return FollowLinks(full_dir + std::string(name));
}

namespace {

std::vector<std::string> FollowLinks(const std::string& entry) {
  std::vector<std::string> chain = {entry};
  // As many links as the kernel follows before it gives up (ELOOP).
  for (int links = 0; links < 40; ++links) {
    struct stat st;
    if (lstat(chain.back().c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(chain.back().c_str(), target.data(), target.size());
    if (length <= 0) break;
    target.resize(length);
    if (target[0] != '/') target = DirectoryPart(chain.back()) + target;
    chain.push_back(FullEntryName(target));
  }
  return chain;
}

}  // namespace

std::string RefusedName(std::string_view component) { return PosixRefusedName(component); }

bool IsSystemDirectory(const std::string& path) {
  for (const char* system : {"/usr/", "/opt/", "/bin/", "/sbin/", "/lib/", "/lib64/", "/etc/"}) {
    if (path.rfind(system, 0) == 0) return true;
  }
  return false;
}

bool IsExistingFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume) {
  const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  struct stat st;
  bool whole = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      whole = got >= 0;
      if (got <= 0 || !consume(std::string_view(buffer, got))) break;
    }
  }
  close(fd);
  return whole;
}

std::string ReadFileStart(const std::string& path, size_t size) {
  std::string bytes(size, '\0');
  const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return std::string();
  size_t got = 0;
  while (got < size) {
    const ssize_t read_now = read(fd, bytes.data() + got, size - got);
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) break;
    got += static_cast<size_t>(read_now);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

namespace {

// A small file read in one call, without asking its size first: most
// configurations are. Only a read that comes back empty or full needs to
// know what the path holds.
constexpr size_t kFirstRead = 65536;

}  // namespace

ReadResult ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::kMissing : ReadResult::kUnreadable;
  // Into a buffer of its own, which nothing needs to clear first.
  char buffer[kFirstRead];
  ssize_t first;
  do {
    first = read(fd, buffer, kFirstRead);
  } while (first < 0 && errno == EINTR);
  // A directory fails; a FIFO or a device reads empty, fails or fills it.
  if (first > 0 && static_cast<size_t>(first) < kFirstRead) {
    bytes->assign(buffer, static_cast<size_t>(first));
    // A short read is the end only when the next read gives nothing: Linux
    // gives at most 2 GiB a read, and network and FUSE file systems give less.
    // A FIFO or a device, which never block here, answer "try again".
    ReadResult result = ReadResult::kUnreadable;
    for (;;) {
      const ssize_t got = read(fd, buffer, kFirstRead);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        result = ReadResult::kRead;
        break;
      }
      bytes->append(buffer, static_cast<size_t>(got));
    }
    if (result != ReadResult::kRead) bytes->clear();
    close(fd);
    return result;
  }
  bytes->clear();
  if (first < 0) {
    close(fd);
    return ReadResult::kUnreadable;
  }
  // From the start again, sized once from the file.
  struct stat st;
  ReadResult result = ReadResult::kUnreadable;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lseek(fd, 0, SEEK_SET) == 0) {
    // One more byte than the size: a read that comes short once all of the
    // size is in has met the end, so one call reads a file that stays as it
    // is. A short read before that is no end.
    const size_t stat_size = static_cast<size_t>(st.st_size);
    size_t size = 0;
    bytes->resize(stat_size + 1);
    for (;;) {
      if (size == bytes->size()) bytes->resize(bytes->size() * 2);
      const size_t wanted = bytes->size() - size;
      const ssize_t got = read(fd, bytes->data() + size, wanted);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      size += static_cast<size_t>(got);
      if (got == 0 || (static_cast<size_t>(got) < wanted && size >= stat_size)) {
        result = ReadResult::kRead;
        break;
      }
    }
    bytes->resize(result == ReadResult::kRead ? size : 0);
  }
  close(fd);
  return result;
}

NameRefusal CreateFlagFile(const std::string& path, std::string_view bytes, bool* created) {
  *created = false;
  const int fd = OpenOutside(path, OutsideUse::kCreateNew);
  if (fd < 0) {
    if (errno != EEXIST) return NameRefusal::kNone;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return NameRefusal::kNone;
    if (S_ISLNK(st.st_mode)) return NameRefusal::kLink;
    return S_ISREG(st.st_mode) ? NameRefusal::kExists : NameRefusal::kNotAFile;
  }
  GiveToDirectoryOwner(fd, path);
  const bool written = WriteAll(fd, bytes);
  if (close(fd) == 0 && written) {
    *created = true;
  } else {
    unlink(path.c_str());
  }
  return NameRefusal::kNone;
}

std::optional<int64_t> FileAgeSeconds(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(st.st_mtime);
}

void ListDirectories(const std::string& dir,
                     const std::function<void(std::string_view name)>& consume) {
  DIR* listing = opendir(dir.c_str());
  if (!listing) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The entry's own type spares a stat for all but links and file systems that give none.
    if (entry->d_type != DT_DIR) {
      struct stat st;
      if ((entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) ||
          fstatat(dirfd(listing), entry->d_name, &st, 0) != 0 || !S_ISDIR(st.st_mode)) {
        continue;
      }
    }
    consume(name);
  }
  closedir(listing);
}

std::string ShortPathForm(const std::string& path) { return path; }

bool AppendFile::Open(const std::string& path) {
  Close();
  refusal_ = NameRefusal::kNone;
  const int fd = OpenOutside(path, OutsideUse::kAppend, &refusal_);
  if (fd < 0) return false;
  // Another run holding the file keeps it: this run's lines are the ones lost.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

bool AppendFile::Write(std::string_view bytes) {
  return handle_ >= 0 && AppendWhole(static_cast<int>(handle_), bytes);
}

void AppendFile::Close() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

// The lock is tried this often, this many milliseconds apart: a run waits for
// a turn well under a second, never for another run's archiver to end.
constexpr int kLockTries = 5;
constexpr int kLockPauseMs = 20;

}  // namespace

FileboxLock::Result FileboxLock::TryLock(const std::string& dir) {
  Release();
  // The directory itself carries the lock: nothing is left in the filebox,
  // and the archiver, which is not handed the descriptor, never holds it.
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return kNoLock;
  for (int attempt = 1;; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle_ = fd;
      return kLocked;
    }
    if ((errno != EWOULDBLOCK && errno != EINTR) || attempt == kLockTries) break;
    PauseMilliseconds(kLockPauseMs);
  }
  const bool busy = errno == EWOULDBLOCK;
  close(fd);
  return busy ? kBusy : kNoLock;
}

void FileboxLock::Release() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

namespace {

FileVersion VersionOf(const struct stat& st) {
  FileVersion version;
  version.volume = static_cast<uint64_t>(st.st_dev);
  version.file = static_cast<uint64_t>(st.st_ino);
  version.size = static_cast<int64_t>(st.st_size);
  version.written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  version.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return version;
}

std::optional<FileVersion> VersionOfDescriptor(intptr_t handle) {
  struct stat st;
  if (handle < 0 || fstat(static_cast<int>(handle), &st) != 0) return std::nullopt;
  return VersionOf(st);
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
    return std::nullopt;
  return VersionOf(st);
}

HeldFile::Result HeldFile::Open(const std::string& path) {
  Close();
  path_ = path;
  NameRefusal refusal = NameRefusal::kNone;
  const int fd = OpenOutside(path, OutsideUse::kRead, &refusal);
  if (fd >= 0) {
    handle_ = fd;
    return kOpened;
  }
  if (refusal != NameRefusal::kNone) return kRefused;
  return errno == ENOENT || errno == ENOTDIR ? kMissing : kFailed;
}

std::optional<FileVersion> HeldFile::Version() const { return VersionOfDescriptor(handle_); }

bool HeldFile::ReadAt(uint64_t offset, size_t size, std::string* bytes) const {
  bytes->resize(size);
  size_t got = 0;
  while (handle_ >= 0 && got < size) {
    const ssize_t read_now = pread(static_cast<int>(handle_), bytes->data() + got, size - got,
                                   static_cast<off_t>(offset + got));
    if (read_now < 0 && errno == EINTR) continue;
    if (read_now <= 0) break;
    got += static_cast<size_t>(read_now);
  }
  return got == size;
}

void HeldFile::Close() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

std::string UnguessableName(size_t length) {
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string random(length, '\0');
  for (size_t got = 0; got < length;) {
    const ssize_t now = getrandom(random.data() + got, length - got, 0);
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    got += static_cast<size_t>(now);
  }
  // 252 is the largest multiple of 36 a byte holds: no letter comes oftener.
  std::string name;
  for (size_t i = 0; name.size() < length; ++i) {
    if (i == random.size()) {
      random.clear();
      random.resize(length);
      getrandom(random.data(), length, 0);
      i = 0;
    }
    const unsigned char byte = static_cast<unsigned char>(random[i]);
    if (byte < 252) name += kLetters[byte % 36];
  }
  return name;
}

std::optional<FileVersion> FileLock::Version() const { return VersionOfDescriptor(handle_); }

void FileLock::Release() {
  if (handle_ < 0) return;
  close(static_cast<int>(handle_));
  handle_ = -1;
}

void FileLock::Adopt(intptr_t handle) {
  Release();
  handle_ = handle;
}

namespace {

struct flock WholeFileLock(short type) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

// A lock of the open file description, which the system lets go of when the
// last descriptor of it closes, however the process ends; the process's own
// kind (released by any close of the file in this process) where the system
// has no other.
bool LockWholeFile(int fd) {
  struct flock lock = WholeFileLock(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno != EINVAL) return false;
  lock = WholeFileLock(F_WRLCK);
  return fcntl(fd, F_SETLK, &lock) == 0;
}

LockState ProbeLock(int fd) {
  struct flock lock = WholeFileLock(F_WRLCK);
  int got = fcntl(fd, F_OFD_GETLK, &lock);
  if (got != 0 && errno == EINVAL) {
    lock = WholeFileLock(F_WRLCK);
    got = fcntl(fd, F_GETLK, &lock);
  }
  if (got != 0) return LockState::kUnknown;
  return lock.l_type == F_UNLCK ? LockState::kFree : LockState::kHeld;
}

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile file;
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0) return file;
  file.present = true;
  file.age_seconds = static_cast<int64_t>(time(nullptr)) - static_cast<int64_t>(entry.st_mtime);
  const int fd = OpenOutside(path, OutsideUse::kRead, &file.refusal);
  if (fd < 0) {
    if (file.refusal == NameRefusal::kNone) file.refusal = NameRefusal::kChanged;
    return file;
  }
  file.bytes.resize(limit);
  size_t got = 0;
  while (got < limit) {
    const ssize_t now = pread(fd, file.bytes.data() + got, limit - got, static_cast<off_t>(got));
    if (now < 0 && errno == EINTR) continue;
    if (now <= 0) break;
    got += static_cast<size_t>(now);
  }
  file.bytes.resize(got);
  file.lock = ProbeLock(fd);
  file.version = VersionOfDescriptor(fd);
  if (file.version) {
    file.age_seconds = static_cast<int64_t>(time(nullptr)) - file.version->written / 1000000000;
  }
  close(fd);
  return file;
}

namespace {

// Removes `name` in the directory `dir` (a descriptor, or AT_FDCWD), with
// everything in it where it is a directory; a link is removed, never followed.
// An empty directory, as a run leaves its own, goes in one call.
bool RemoveTreeAt(int dir, const char* name, int depth) {
  if (unlinkat(dir, name, AT_REMOVEDIR) == 0) return true;
  if (errno == ENOTDIR) return unlinkat(dir, name, 0) == 0;
  if ((errno != ENOTEMPTY && errno != EEXIST) || depth > 16) return false;
  const int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | kOpenFlags);
  if (fd < 0) return false;
  DIR* listing = fdopendir(fd);
  if (!listing) {
    close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(listing)) {
    const std::string_view entry_name = entry->d_name;
    if (entry_name != "." && entry_name != "..") names.emplace_back(entry_name);
  }
  for (const std::string& entry_name : names) RemoveTreeAt(dirfd(listing), entry_name.c_str(), depth + 1);
  closedir(listing);
  return unlinkat(dir, name, AT_REMOVEDIR) == 0;
}

class PosixFileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
                 const std::function<void(const FileInfo& file)>& consume) override {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    FileInfo file;
    while (const dirent* entry = readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      // The entry's own type spares a stat for directories.
      if (!wanted(name) || entry->d_type == DT_DIR) continue;
      struct stat st;
      if (fstatat(dirfd(listing), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      file.name = entry->d_name;
      file.size = static_cast<int64_t>(st.st_size);
      file.last_write = LocalTimeFromEpoch(st.st_mtime);
      file.may_be_link = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
      consume(file);
    }
    closedir(listing);
  }

  FileStatus StatFile(const std::string& path) override {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return {};
    // A link, to a bundle or to anything else, is never written through.
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return {FileStatus::kOther, 0};
    return {FileStatus::kRegular, static_cast<int64_t>(st.st_size)};
  }

  bool MakeDirectory(const std::string& path) override {
    if (mkdir(path.c_str(), 0777) != 0) return false;
    GiveToDirectoryOwner(path);
    return true;
  }

  bool MakePrivateDirectory(const std::string& path) override {
    // mkdir never follows a link at the path: it fails on any entry there.
    return mkdir(path.c_str(), 0700) == 0;
  }

  bool RemoveFile(const std::string& path) override { return unlink(path.c_str()) == 0; }

  bool RemoveTree(const std::string& path) override {
    return RemoveTreeAt(AT_FDCWD, path.c_str(), 0);
  }

  void ListLinks(
      const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
      const std::function<void(const std::string& name, const std::vector<std::string>& chain)>&
          consume) override {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    std::string prefix = dir;
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    while (const dirent* entry = readdir(listing)) {
      if ((entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) || !wanted(entry->d_name))
        continue;
      struct stat st;
      if (fstatat(dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(st.st_mode))
        continue;
      const std::string name = entry->d_name;
      consume(name, LinkChain(prefix + name));
    }
    closedir(listing);
  }

  bool CreateNewFile(const std::string& path, std::string_view bytes, FileLock* lock) override {
    const int fd = OpenOutside(path, OutsideUse::kCreateNew);
    if (fd < 0) return false;
    // Locked before it holds a byte: no reader finds it written and free.
    bool written = lock == nullptr || LockWholeFile(fd);
    written = written && WriteAll(fd, bytes);
    if (written && lock != nullptr) {
      lock->Adopt(fd);
      return true;
    }
    if (close(fd) == 0 && written) return true;
    unlink(path.c_str());
    return false;
  }

  bool RemoveFileIfSame(const std::string& path, const FileVersion& version) override {
    // Moved aside first under a name of this run's own, where it can be told
    // by its inode: a file that took the name meanwhile is put back.
    const std::string aside =
        DirectoryPart(path) + ".quillox-" + std::to_string(getpid()) + "." + UnguessableName(12);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0) {
      return false;
    }
    // The inode alone does not tell: a file made after the one judged was
    // removed may get its inode; not its time as well.
    struct stat st;
    if (lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode) && VersionOf(st) == version) {
      unlink(aside.c_str());
      return true;
    }
    if (renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
      // Yet another took the name: the one moved aside is no longer wanted there.
      unlink(aside.c_str());
    }
    return false;
  }

  bool AppendToFile(const std::string& path, std::string_view bytes,
                    NameRefusal* refusal) override {
    const int fd = OpenOutside(path, OutsideUse::kAppend, refusal);
    if (fd < 0) return false;
    const bool whole = AppendWhole(fd, bytes);
    return close(fd) == 0 && whole;
  }

  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // File systems without the flag: a second link, which cannot take an
    // existing name, and the first one gone.
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
  }

  bool ReplaceFile(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0;
  }

  bool ExchangeFiles(const std::string& a, const std::string& b) override {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
  }

  CopyResult CopyFile(const HeldFile& from, const std::string& to) override {
    const std::optional<FileVersion> version = from.Version();
    if (!version) return CopyResult::kFailed;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags, 0666);
    if (out < 0)
      return errno == ENOSPC || errno == EDQUOT ? CopyResult::kNoSpace : CopyResult::kFailed;
    int error =
        CopyContents(static_cast<int>(from.handle()), out, static_cast<off_t>(version->size));
    if (close(out) != 0 && error == 0) error = errno;
    if (error == 0) return CopyResult::kCopied;
    unlink(to.c_str());
    return error == ENOSPC || error == EDQUOT ? CopyResult::kNoSpace : CopyResult::kFailed;
  }

  bool SetWriteTime(const std::string& path, int64_t seconds) override {
    // Through no link, and onto no file of another name too.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
    if (fd < 0) return false;
    struct stat st;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    const bool set = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
                     futimens(fd, times) == 0;
    close(fd);
    return set;
  }

  int64_t AdvanceWriteTime(const std::string& path,
                           const std::function<int64_t(std::optional<int64_t>)>& next) override {
    // One descriptor reads the time and sets it: through no link, and onto no
    // file of another name.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | kOpenFlags);
    const bool made = fd < 0 && errno == ENOENT && (fd = OpenOutside(path, OutsideUse::kCreateNew)) >= 0;
    struct stat st;
    // Read as the listing reads times, so that the time read is the one set.
    const bool usable = fd >= 0 && fstatat(fd, "", &st, AT_EMPTY_PATH) == 0 && S_ISREG(st.st_mode) &&
                        st.st_nlink == 1;
    const int64_t time =
        next(usable && !made ? std::optional<int64_t>(st.st_mtime) : std::nullopt);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(time), 0}};
    if (usable) futimens(fd, times);
    if (fd >= 0) close(fd);
    return time;
  }

  std::optional<int64_t> WriteTime(const std::string& path) override {
    // As the listing reads times, so that the time read is the one set.
    struct stat st;
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_nlink != 1) {
      return std::nullopt;
    }
    return static_cast<int64_t>(st.st_mtime);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quillox
