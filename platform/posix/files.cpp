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
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/file_names.h"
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

int OpenForAppend(const std::string& path) {
  return OpenCreating(path, O_WRONLY | O_APPEND | O_CREAT | kOpenFlags);
}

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
// (or any entry of a directory). Unknown, and so false, where it cannot be read.
bool IsLocked(const std::string& path, int open_flags) {
  constexpr uint64_t kLocks = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  // statx tells without opening the file, which another user's mode may refuse.
  struct statx st;
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, 0, &st) == 0 &&
      (st.stx_attributes_mask & kLocks) == kLocks) {
    return (st.stx_attributes & kLocks) != 0;
  }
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
  struct stat entry;
  if (lstat(path.c_str(), &entry) != 0 || S_ISDIR(entry.st_mode)) return false;
  const std::string part = DirectoryPart(path);
  const std::string dir = part.empty() ? "." : part;
  struct stat directory;
  if (stat(dir.c_str(), &directory) != 0) return false;
  UnlinkFacts facts;
  facts.user = geteuid();
  facts.directory_writable = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  facts.directory_sticky = (directory.st_mode & S_ISVTX) != 0;
  facts.directory_owner = directory.st_uid;
  facts.entry_owner = entry.st_uid;
  facts.directory_locked = IsLocked(dir, O_DIRECTORY);
  // Only a regular file is opened to read its flags: a device may act on an open.
  facts.entry_locked = S_ISREG(entry.st_mode) && IsLocked(path, 0);
  return UnlinkPermitted(facts);
}

std::vector<std::string> LinkChain(const std::string& path) {
  std::vector<std::string> chain = {FullEntryName(path)};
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

void ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume) {
  const int fd = open(path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || !consume(std::string_view(buffer, got))) break;
    }
  }
  close(fd);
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
  bytes->resize(kFirstRead);
  ssize_t first;
  do {
    first = read(fd, bytes->data(), kFirstRead);
  } while (first < 0 && errno == EINTR);
  // A directory fails; a FIFO or a device reads empty, fails or fills it.
  if (first > 0 && static_cast<size_t>(first) < kFirstRead) {
    // A short read is the end only when the next read gives nothing: Linux
    // gives at most 2 GiB a read, and network and FUSE file systems give less.
    // A FIFO or a device, which never block here, answer "try again".
    size_t size = static_cast<size_t>(first);
    ReadResult result = ReadResult::kUnreadable;
    for (;;) {
      if (size == bytes->size()) bytes->resize(bytes->size() * 2);
      const ssize_t got = read(fd, bytes->data() + size, bytes->size() - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        result = ReadResult::kRead;
        break;
      }
      size += static_cast<size_t>(got);
    }
    bytes->resize(result == ReadResult::kRead ? size : 0);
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

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  const int fd = OpenCreating(path, O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  return close(fd) == 0 && written;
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
  const int fd = OpenForAppend(path);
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

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileVersion version;
  version.volume = static_cast<uint64_t>(st.st_dev);
  version.file = static_cast<uint64_t>(st.st_ino);
  version.size = static_cast<int64_t>(st.st_size);
  version.written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return version;
}

namespace {

class PosixFileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
                 const std::function<void(const FileInfo& file)>& consume) override {
    DIR* listing = opendir(dir.c_str());
    if (!listing) return;
    FileInfo file;
    while (const dirent* entry = readdir(listing)) {
      // The entry's own type spares a stat for directories, "." and ".." among them.
      if (entry->d_type == DT_DIR || !wanted(entry->d_name)) continue;
      struct stat st;
      if (fstatat(dirfd(listing), entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      file.name = entry->d_name;
      file.size = static_cast<int64_t>(st.st_size);
      file.last_write = LocalTimeFromEpoch(st.st_mtime);
      consume(file);
    }
    closedir(listing);
  }

  FileStatus StatFile(const std::string& path) override {
    struct stat st;
    // One call where the name is free, as it mostly is; a link is followed after.
    if (lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0) {
      // A link to nowhere is no bundle, but an archiver would write through it.
      return {FileStatus::kOther, 0};
    }
    if (S_ISDIR(st.st_mode)) return {};
    if (!S_ISREG(st.st_mode)) return {FileStatus::kOther, 0};
    return {FileStatus::kRegular, static_cast<int64_t>(st.st_size)};
  }

  bool MakeDirectory(const std::string& path) override {
    if (mkdir(path.c_str(), 0777) != 0) return false;
    GiveToDirectoryOwner(path);
    return true;
  }

  bool RemoveFile(const std::string& path) override { return unlink(path.c_str()) == 0; }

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

  bool CreateNewFile(const std::string& path, std::string_view bytes) override {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes);
    if (close(fd) == 0 && written) return true;
    unlink(path.c_str());
    return false;
  }

  bool AppendToFile(const std::string& path, std::string_view bytes) override {
    const int fd = OpenForAppend(path);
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

  bool CopyFile(const std::string& from, const std::string& to) override {
    const int in = open(from.c_str(), O_RDONLY | kOpenFlags);
    if (in < 0) return false;
    struct stat st;
    int out = -1;
    if (fstat(in, &st) == 0 && S_ISREG(st.st_mode)) {
      out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | kOpenFlags, 0666);
    }
    bool whole = out >= 0;
    while (whole) {
      char buffer[65536];
      const ssize_t got = read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        whole = got == 0;
        break;
      }
      whole = WriteAll(out, std::string_view(buffer, static_cast<size_t>(got)));
    }
    close(in);
    if (out < 0) return false;
    if (close(out) != 0) whole = false;
    if (!whole) unlink(to.c_str());
    return whole;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quillox
