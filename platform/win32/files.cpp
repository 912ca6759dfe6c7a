#include "platform/files.h"

#include "platform/text.h"
#include "platform/win32/win32_util.h"

namespace quillox {

const char kDirSeparator = '\\';

bool IsDirectoryDelimiter(char c) { return c == '\\' || c == ':'; }

bool IsAbsolutePath(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && path[2] == '\\') || path.rfind("\\\\", 0) == 0;
}

namespace {

// The log files: others may read them while this process holds them, not write.
HANDLE OpenForAppend(const std::string& path) {
  return OpenDiskFile(path, FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS);
}

}  // namespace

std::string ProgramDirectory() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.rfind('\\') + 1);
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
  char buffer[256];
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

// The local time of a file time, to two seconds as DOS keeps it; to the second
// for a time that a DOS date-time cannot hold.
LocalTime LocalFileTime(const FILETIME& utc) {
  FILETIME local;
  FileTimeToLocalFileTime(&utc, &local);
  WORD date = 0;
  WORD time = 0;
  if (FileTimeToDosDateTime(&local, &date, &time)) {
    return {1980 + (date >> 9), date >> 5 & 0x0F, date & 0x1F,
            time >> 11,         time >> 5 & 0x3F, (time & 0x1F) * 2};
  }
  SYSTEMTIME fields = {};
  FileTimeToSystemTime(&local, &fields);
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
    const HANDLE file = OpenForAppend(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    // One write, so that runs appending at the same time never mix their lines.
    DWORD written = 0;
    const bool whole =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    return CloseHandle(file) && whole;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace quillox
