#include "platform/files.h"

#include "platform/text.h"
#include "platform/win32/win32_util.h"

namespace quillox {

const char kDirSeparator = '\\';
const bool kFileNamesIgnoreCase = true;

bool IsDirectoryDelimiter(char c) { return c == '\\' || c == ':'; }

bool IsAbsolutePath(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.rfind("\\\\", 0) == 0;
}

namespace {

// The log files: others may read them while this process holds them, not write.
HANDLE OpenForAppend(const std::string& path) {
  return OpenDiskFile(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
}

// How long a line of the delete log waits at most for other runs to let go of
// the file, from the start of its append.
constexpr DWORD kHeldFileWaitMs = 500;

// Runs appending to the same file take their turns in the order they come,
// through a named mutex for the file's full path: polling for the file alone
// let one line lose the race again and again while others went ahead. Holds
// nothing when the mutex cannot be had in time; the open's own retries and the
// share mode still keep the lines whole.
class FileTurn {
 public:
  FileTurn(const std::string& path, DWORD wait_ms) {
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
    mutex_ = CreateMutexA(nullptr, FALSE, mutex_name);
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, wait_ms);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
  }
  ~FileTurn() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
  }
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;

 private:
  HANDLE mutex_ = nullptr;
  bool held_ = false;
};

// OpenForAppend, tried again while another program holds the file, until
// `wait_ms` after `start` (GetTickCount).
HANDLE OpenForAppendWhenFree(const std::string& path, DWORD start, DWORD wait_ms) {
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
  // The tosser may still hold its packets and lists open.
  const HANDLE file =
      OpenDiskFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0 &&
         consume(std::string_view(buffer, got))) {
  }
  CloseHandle(file);
}

ReadResult ReadWholeFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  const HANDLE file =
      OpenDiskFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::kMissing
                                                                          : ReadResult::kUnreadable;
  }
  LARGE_INTEGER file_size = {};
  ReadResult result = ReadResult::kUnreadable;
  if (GetFileSizeEx(file, &file_size)) {
    size_t size = 0;
    bytes->resize(static_cast<size_t>(file_size.QuadPart) + 1);
    for (;;) {
      if (size == bytes->size()) bytes->resize(bytes->size() * 2);
      DWORD got = 0;
      if (!ReadFile(file, bytes->data() + size, static_cast<DWORD>(bytes->size() - size), &got, nullptr)) {
        break;
      }
      if (got == 0) {
        result = ReadResult::kRead;
        break;
      }
      size += got;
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
  const HANDLE file =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

  bool AppendToFile(const std::string& path, std::string_view bytes) override {
    const DWORD start = GetTickCount();
    const FileTurn turn(path, kHeldFileWaitMs);
    const HANDLE file = OpenForAppendWhenFree(path, start, kHeldFileWaitMs);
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
};

}  // namespace

FileSystem& RealFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace quillox
