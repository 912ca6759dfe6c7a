#include "platform/files.h"

#include <algorithm>

#include "platform/file_names.h"
#include "platform/text.h"
#include "platform/win32/win32_util.h"

namespace quillox {

// How files are opened to be read or looked at: never in the way of another
// program that writes, deletes or renames them meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const char kDirSeparator = '\\';
const bool kFileNamesIgnoreCase = true;

bool IsDirectoryDelimiter(char c) { return c == '\\' || c == ':'; }

bool IsAbsolutePath(const std::string& path) {
  // Windows takes "/" for "\\" too: Z:/fido is as absolute as Z:\fido.
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  return (path.size() >= 3 && path[1] == ':' && separator(path[2])) ||
         (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

namespace {

// The log files: others may read them while this process holds them, not write.
HANDLE OpenForAppend(const std::string& path) {
  return OpenDiskFile(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
}

// How long a line of the delete log waits at most for its turn among the runs
// appending to the file, and then, on its own clock, for the file itself.
constexpr DWORD kTurnWaitMs = 500;
constexpr DWORD kHeldFileWaitMs = 500;

// Runs appending to the same file take their turns in the order they come,
// through a named mutex for the file's full path: polling for the file alone
// let one line lose the race again and again while others went ahead. Holds
// nothing when the mutex cannot be had in time; the open's own retries and the
// share mode still keep the lines whole.
class FileTurn {
 public:
  FileTurn(const std::string& mutex_name, DWORD wait_ms)
      : mutex_(CreateMutexA(nullptr, FALSE, mutex_name.c_str())) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, wait_ms);
    // A holder that ended without letting go hands the turn on.
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    timed_out_ = waited == WAIT_TIMEOUT;
  }
  ~FileTurn() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;

  bool timed_out() const { return timed_out_; }

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
  bool timed_out_ = false;
};

// OpenForAppend, tried again while another program holds the file, for at
// most `wait_ms`.
HANDLE OpenForAppendWhenFree(const std::string& path, DWORD wait_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const HANDLE file = OpenForAppend(path);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION ||
        GetTickCount() - start >= wait_ms) {
      return file;
    }
    PauseMilliseconds(1);
  }
}

}  // namespace

std::string AppendTurnName(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  const std::string name = length > 0 && length < sizeof full ? std::string(full, length) : path;
  uint32_t hash = 2166136261u;  // FNV-1a of the path in upper case
  for (const char c : name) {
    hash =
        (hash ^ static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c)) * 16777619u;
  }
  char mutex_name[40];
  wsprintfA(mutex_name, "Global\\quillox-append-%08lx", static_cast<unsigned long>(hash));
  return mutex_name;
}

std::string ProgramDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  // GetModuleFileNameA would write "?" for what the ANSI code page cannot hold.
  const std::optional<std::string> ansi = AnsiPathName(path);
  if (!ansi) return std::string();
  return ansi->substr(0, ansi->rfind('\\') + 1);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Windows keeps no write permission on a directory that a check could read.
bool CanWriteDirectory(const std::string& path) { return IsDirectory(path); }

bool CanRemoveFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    return false;
  }
  // Opening it for deletion meets the same access rights and the same share
  // modes of other programs' handles as DeleteFile does.
  const HANDLE file =
      CreateFileA(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

// The links that XP's file systems hold (junctions) name directories only.
std::vector<std::string> LinkChain(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return {length > 0 && length < sizeof full ? std::string(full, length) : path};
}

std::string RefusedName(std::string_view component) { return WindowsRefusedName(component); }

bool IsSystemDirectory(const std::string& path) {
  char windows[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryA(windows, sizeof windows);
  std::vector<std::string> systems;
  if (length > 0 && length < sizeof windows) systems.emplace_back(windows, length);
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    char folder[MAX_PATH];
    const DWORD size = GetEnvironmentVariableA(variable, folder, sizeof folder);
    if (size > 0 && size < sizeof folder) systems.emplace_back(folder, size);
  }
  const std::string upper = AsciiUpper(path);
  for (std::string system : systems) {
    system = AsciiUpper(system);
    if (system.back() != '\\') system += '\\';
    if (upper.rfind(system, 0) == 0) return true;
  }
  return false;
}

bool IsExistingFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume) {
  // The tosser may still hold its packets and lists open; and a reader here
  // must not keep a mailer from deleting its busy flag or a bundle it sent.
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
         consume(std::string_view(buffer, got))) {
  }
  CloseHandle(file);
}

std::string ReadFileStart(const std::string& path, size_t size) {
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes(size, '\0');
  size_t got = 0;
  DWORD read_now = 0;
  while (got < size && ReadFile(file, bytes.data() + got, static_cast<DWORD>(size - got), &read_now, nullptr) &&
         read_now > 0) {
    got += read_now;
  }
  CloseHandle(file);
  bytes.resize(got);
  return bytes;
}

ReadResult ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                          : ReadResult::kUnreadable;
  }
  LARGE_INTEGER file_size = {};
  ReadResult result = ReadResult::kUnreadable;
  if (GetFileSizeEx(file, &file_size)) {
    // As on POSIX: a short read is the end only once all of the size is in.
    const size_t stat_size = static_cast<size_t>(file_size.QuadPart);
    size_t size = 0;
    bytes->resize(stat_size + 1);
    for (;;) {
      if (size == bytes->size()) bytes->resize(bytes->size() * 2);
      const DWORD wanted = static_cast<DWORD>(bytes->size() - size);
      DWORD got = 0;
      if (!ReadFile(file, bytes->data() + size, wanted, &got, nullptr)) break;
      size += got;
      if (got == 0 || (got < wanted && size >= stat_size)) {
        result = ReadResult::kRead;
        break;
      }
    }
    bytes->resize(result == ReadResult::kRead ? size : 0);
  }
  CloseHandle(file);
  return result;
}

bool WriteNewFile(const std::string& path, std::string_view bytes) {
  const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes);
  return CloseHandle(file) && written;
}

std::optional<int64_t> FileAgeSeconds(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return SecondsBetween(data.ftLastWriteTime, now);
}

std::string ShortPathForm(const std::string& path) {
  // Room for 254 characters and the terminating zero: a longer short form
  // counts as none.
  char buffer[255];
  const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof buffer);
  // A path without a short form (one that does not exist) is handed on as it
  // stands: an empty one would put the bundle at the root of the drive.
  if (length == 0 || length >= sizeof buffer) return path;
  return std::string(buffer, length);
}

bool AppendFile::Open(const std::string& path) {
  Close();
  // Another run holding the file keeps it: this run's lines are the ones lost.
  const HANDLE file = OpenForAppend(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

bool AppendFile::Write(std::string_view bytes) {
  return handle_ != -1 && WriteAll(reinterpret_cast<HANDLE>(handle_), bytes);
}

void AppendFile::Close() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

namespace {

// The lock is tried this often, this many milliseconds apart: a run waits for
// a turn well under a second, never for another run's archiver to end.
constexpr int kLockTries = 5;
constexpr DWORD kLockPauseMs = 20;

// A dot-name: mailers never send it, and it is no bundle to a run.
constexpr char kLockFileName[] = ".quillox-lock";

}  // namespace

FileboxLock::Result FileboxLock::TryLock(const std::string& dir) {
  Release();
  std::string path = dir;
  if (path.empty() || !IsDirectoryDelimiter(path.back())) path += kDirSeparator;
  path += kLockFileName;
  for (int attempt = 1;; ++attempt) {
    // Unshared, so a second run cannot open it; deleted when the last handle
    // goes, which the system closes when this process dies.
    const HANDLE file = CreateFileA(
        path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<intptr_t>(file);
      return kLocked;
    }
    // A file that its holder has just let go of is refused until it is gone.
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) return kNoLock;
    if (attempt == kLockTries) return kBusy;
    PauseMilliseconds(kLockPauseMs);
  }
}

void FileboxLock::Release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  // No access asked and every sharing allowed: a mailer sending the file, or
  // renaming or deleting it, is not disturbed.
  const HANDLE file = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileType(file) == FILE_TYPE_DISK &&
                     GetFileInformationByHandle(file, &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  CloseHandle(file);
  if (!known) return std::nullopt;
  FileVersion version;
  version.volume = info.dwVolumeSerialNumber;
  // NTFS keeps a sequence number in the index's high bits: a file that takes
  // the place of a deleted one gets another index.
  version.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  version.size = static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  version.written = static_cast<int64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                    info.ftLastWriteTime.dwLowDateTime;
  return version;
}

namespace {

// The local time of a file time, to two seconds as DOS keeps it; to the second
// for a time that a DOS date-time cannot hold. The offset is the one in force
// at that time, not now: across a change of summer time a bundle would
// otherwise count an hour older or younger than it is.
LocalTime LocalFileTime(const FILETIME& utc) {
  SYSTEMTIME utc_fields = {};
  SYSTEMTIME fields = {};
  FILETIME local;
  if (!FileTimeToSystemTime(&utc, &utc_fields) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc_fields, &fields) ||
      !SystemTimeToFileTime(&fields, &local)) {
    return LocalTime();  // no age to judge: the file stays
  }
  WORD date = 0;
  WORD time = 0;
  if (FileTimeToDosDateTime(&local, &date, &time)) {
    return {1980 + (date >> 9), date >> 5 & 0x0F, date & 0x1F,
            time >> 11,         time >> 5 & 0x3F, (time & 0x1F) * 2};
  }
  return LocalTimeFromSystemTime(fields);
}

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

int64_t FileSizeOf(DWORD high, DWORD low) { return static_cast<int64_t>(high) << 32 | low; }

}  // namespace

void ListDirectories(const std::string& dir,
                     const std::function<void(std::string_view name)>& consume) {
  std::string pattern = dir;
  if (pattern.empty() || !IsDirectoryDelimiter(pattern.back())) pattern += kDirSeparator;
  WIN32_FIND_DATAA found;
  const HANDLE search = FindFirstFileA((pattern + "*.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string_view name = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == "." || name == "..")
      continue;
    consume(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

namespace {

class Win32FileSystem : public FileSystem {
 public:
  void ListFiles(const std::string& dir, const std::function<bool(std::string_view name)>& wanted,
                 const std::function<void(const FileInfo& file)>& consume) override {
    std::string pattern = dir;
    if (pattern.empty() || !IsDirectoryDelimiter(pattern.back())) pattern += kDirSeparator;
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((pattern + "*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FileInfo file;
    do {
      if ((found.dwFileAttributes & kNotAFile) || !wanted(found.cFileName)) continue;
      file.name = found.cFileName;
      file.size = FileSizeOf(found.nFileSizeHigh, found.nFileSizeLow);
      file.last_write = LocalFileTime(found.ftLastWriteTime);
      consume(file);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  FileStatus StatFile(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return {};
    }
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return {FileStatus::kOther, 0};
    return {FileStatus::kRegular, FileSizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
  }

  bool MakeDirectory(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileA(path.c_str()) != 0; }

  bool CreateNewFile(const std::string& path, std::string_view bytes) override {
    const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(file, bytes);
    if (CloseHandle(file) && written) return true;
    DeleteFileA(path.c_str());
    return false;
  }

  bool AppendToFile(const std::string& path, std::string_view bytes) override {
    // A turn that was held too long once may be held by a run that hangs:
    // this run's later lines take it only when it is free, never waiting.
    const std::string name = AppendTurnName(path);
    const bool waits = std::find(missed_.begin(), missed_.end(), name) == missed_.end();
    const FileTurn turn(name, waits ? kTurnWaitMs : 0);
    if (waits && turn.timed_out()) missed_.push_back(name);
    const HANDLE file = OpenForAppendWhenFree(path, kHeldFileWaitMs);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One write at the end of a file that no other run can write meanwhile:
    // lines neither mix nor overwrite each other.
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    return CloseHandle(file) && whole;
  }

  // Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
  }

  bool ReplaceFile(const std::string& from, const std::string& to) override {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
  }

  // XP has no call that swaps two names in one step.
  bool ExchangeFiles(const std::string&, const std::string&) override { return false; }

  bool CopyFile(const std::string& from, const std::string& to) override {
    if (!IsExistingFile(from)) return false;
    if (CopyFileA(from.c_str(), to.c_str(), TRUE)) return true;
    // A copy cut short leaves its part behind; one refused for an existing
    // `to` must leave that file alone.
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      DeleteFileA(to.c_str());
    }
    return false;
  }

  int MissedTurns() const override { return static_cast<int>(missed_.size()); }

 private:
  std::vector<std::string> missed_;  // the turns this run no longer waits for
};

}  // namespace

FileSystem& RealFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace quillox
