#include "platform/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/posix_util.h"

namespace quillox {

const char kDirSeparator = '/';

bool IsDirectoryDelimiter(char c) { return c == '/'; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

namespace {

// Every file is opened without waiting (a FIFO or a device must not stall the
// run) and is never inherited by the archiver.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

int OpenForAppend(const std::string& path) {
  return open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | kOpenFlags, 0666);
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
    bytes->resize(static_cast<size_t>(first));
    close(fd);
    return ReadResult::kRead;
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
    // One more byte than the size: a regular file that reads short has ended,
    // so one call reads a file that stays as it is.
    size_t size = 0;
    bytes->resize(static_cast<size_t>(st.st_size) + 1);
    for (;;) {
      if (size == bytes->size()) bytes->resize(bytes->size() * 2);
      const size_t wanted = bytes->size() - size;
      const ssize_t got = read(fd, bytes->data() + size, wanted);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      size += static_cast<size_t>(got);
      if (static_cast<size_t>(got) < wanted) {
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
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | kOpenFlags, 0666);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, bytes);
  return close(fd) == 0 && written;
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

  bool MakeDirectory(const std::string& path) override { return mkdir(path.c_str(), 0777) == 0; }

  bool RemoveFile(const std::string& path) override { return unlink(path.c_str()) == 0; }

  bool AppendToFile(const std::string& path, std::string_view bytes) override {
    const int fd = OpenForAppend(path);
    if (fd < 0) return false;
    const bool whole = AppendWhole(fd, bytes);
    return close(fd) == 0 && whole;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace quillox
