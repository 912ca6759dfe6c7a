#include "platform/files.h"

#include <algorithm>
#include <cstring>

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

LogEntry JudgeLogEntry(DWORD attributes, DWORD reparse_tag) {
  const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // One whose tag is not known may lead anywhere.
  if (reparse && (reparse_tag == 0 || IsReparseTagNameSurrogate(reparse_tag))) {
    return LogEntry::kLink;
  }
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return LogEntry::kNotAFile;
  return reparse ? LogEntry::kThroughFilter : LogEntry::kFile;
}

namespace {

// The tag of the reparse point that `file` holds as its own entry; 0 where
// it tells none.
DWORD ReparseTagOf(HANDLE file) {
  char buffer[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
  DWORD got = 0;
  if (!DeviceIoControl(file, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer, sizeof buffer, &got,
                       nullptr) ||
      got < sizeof(DWORD)) {
    return 0;
  }
  DWORD tag = 0;
  memcpy(&tag, buffer, sizeof tag);
  return tag;
}

// Where `file` holds the file that `info` tells of.
bool SameEntry(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
  BY_HANDLE_FILE_INFORMATION now;
  return GetFileInformationByHandle(file, &now) &&
         now.dwVolumeSerialNumber == info.dwVolumeSerialNumber &&
         now.nFileIndexHigh == info.nFileIndexHigh && now.nFileIndexLow == info.nFileIndexLow;
}

HANDLE OpenLogEntry(const std::string& path, DWORD disposition, DWORD flags) {
  return CreateFileA(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                     nullptr, disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// A log file, opened to append to, created where missing: others may read it
// while this process holds it, not write it. The name's own entry is judged
// (JudgeLogEntry): what a link or a junction there leads to is never
// written, as another user may have put it there to lead a run as an
// administrator to a file of the system's; a refusal says why in `*refusal`.
// GetLastError tells why it could not be opened.
HANDLE OpenForAppend(const std::string& path, NameRefusal* refusal) {
  *refusal = NameRefusal::kNone;
  HANDLE file = OpenLogEntry(path, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
  if (file == INVALID_HANDLE_VALUE) {
    // A junction, or a link to a directory, is not opened so: it is named
    // all the same.
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION) {
      const DWORD attributes = GetFileAttributesA(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        *refusal = NameRefusal::kLink;
      }
    }
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // A device (NUL, CON) could keep a write waiting.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)) {
    CloseHandle(file);
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  const DWORD tag = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? ReparseTagOf(file) : 0;
  switch (JudgeLogEntry(info.dwFileAttributes, tag)) {
    case LogEntry::kFile:
      return file;
    case LogEntry::kThroughFilter: {
      // Opened once more through the file system's filter, which keeps its
      // bytes; still the file judged.
      CloseHandle(file);
      file = OpenLogEntry(path, OPEN_EXISTING, 0);
      if (file == INVALID_HANDLE_VALUE || SameEntry(file, info)) return file;
      *refusal = NameRefusal::kChanged;
      break;
    }
    case LogEntry::kLink:
      *refusal = NameRefusal::kLink;
      break;
    case LogEntry::kNotAFile:
      break;  // not opened, as a directory is not anywhere
  }
  CloseHandle(file);
  SetLastError(ERROR_CANT_ACCESS_FILE);
  return INVALID_HANDLE_VALUE;
}

// How long a queue of runs at a file may stand still, no run taking its turn
// and its holder not at work on the file, before its holder counts as hung.
constexpr DWORD kTurnStillMs = 500;
// How long a line waits for the file while another program holds it, and how
// long all of a run's lines at one file wait so: a program that holds the file
// for good costs a run a few waits, not one a line.
constexpr DWORD kHeldFileWaitMs = 500;
constexpr DWORD kHeldFileRunWaitMs = 2000;
// The queues a run moves through at one file, each past a run that hangs
// holding the turn of the one before.
constexpr int kTurnQueues = 4;

// One queue of the runs appending to one file: a named mutex that they take in
// the order they come, and a named semaphore whose count its holders raise as
// they take the turn and while they wait for the file. A run waits as long as
// the count moves, however long the queue, and gives up only where it stood
// still: polling for the file let one line lose the race again and again, and
// a bound on the wait for a turn took a long queue for a hung holder.
class FileTurn {
 public:
  // Waits while the queue moves, or, without `wait`, takes the turn only
  // where it is free. Holds nothing where the mutex cannot be had.
  FileTurn(const std::string& name, bool wait)
      : mutex_(CreateMutexA(nullptr, FALSE, name.c_str())),
        count_(CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, AppendTurnCountName(name).c_str())) {
    if (mutex_ == nullptr) return;
    std::optional<LONG> seen = Count();
    for (;;) {
      const DWORD waited = WaitForSingleObject(mutex_, wait ? kTurnStillMs : 0);
      // A holder that ended without letting go hands the turn on.
      held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
      if (held_) {
        Busy();
        return;
      }
      if (!wait || waited != WAIT_TIMEOUT) return;
      const std::optional<LONG> now = Count();
      if (!now || now == seen) {
        stood_still_ = true;
        return;
      }
      seen = now;
    }
  }
  ~FileTurn() {
    if (held_) ReleaseMutex(mutex_);
    if (mutex_ != nullptr) CloseHandle(mutex_);
    if (count_ != nullptr) CloseHandle(count_);
  }
  FileTurn(const FileTurn&) = delete;
  FileTurn& operator=(const FileTurn&) = delete;

  // Whether the run waited for a queue that stood still, and holds no turn.
  bool stood_still() const { return stood_still_; }

  // Tells the runs waiting that the holder is at work.
  void Busy() const {
    if (held_ && count_ != nullptr) ReleaseSemaphore(count_, 1, nullptr);
  }

 private:
  // The count, read without changing it: Win32 can only raise or lower one.
  std::optional<LONG> Count() const {
    struct SemaphoreInfo {
      LONG current;
      LONG maximum;
    };
    using QuerySemaphore = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const QuerySemaphore query = reinterpret_cast<QuerySemaphore>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySemaphore")));
    SemaphoreInfo info = {};
    if (count_ == nullptr || query == nullptr ||
        query(count_, 0, &info, sizeof info, nullptr) < 0) {
      return std::nullopt;
    }
    return info.current;
  }

  HANDLE mutex_ = nullptr;
  HANDLE count_ = nullptr;
  bool held_ = false;
  bool stood_still_ = false;
};

// OpenForAppend, tried again while another program holds the file, for at
// most `wait_ms`, setting `*waited_ms` to the time waited; the runs queued
// behind `turn` are told all the while that its holder is at work.
HANDLE OpenForAppendWhenFree(const std::string& path, DWORD wait_ms, const FileTurn& turn,
                             DWORD* waited_ms, NameRefusal* refusal) {
  const DWORD start = GetTickCount();
  for (;;) {
    const HANDLE file = OpenForAppend(path, refusal);
    const bool held = file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION;
    const DWORD waited = GetTickCount() - start;
    if (!held || waited >= wait_ms) {
      *waited_ms = waited;
      return file;
    }
    turn.Busy();
    PauseMilliseconds(1);
  }
}

}  // namespace

std::string AppendTurnName(const std::string& path, int queue) {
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
  return queue == 0 ? mutex_name : mutex_name + ("-" + std::to_string(queue));
}

std::string AppendTurnCountName(const std::string& turn_name) { return turn_name + "-turns"; }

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

std::string FullDirectoryName(const std::string& dir) {
  std::string full = LinkChain(dir).front();
  if (full.empty() || !IsDirectoryDelimiter(full.back())) full += kDirSeparator;
  return full;
}

std::vector<std::string> LinkChainIn(const std::string& full_dir, std::string_view name) {
  return {full_dir + std::string(name)};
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

bool ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume) {
  // The tosser may still hold its packets and lists open; and a reader here
  // must not keep a mailer from deleting its busy flag or a bundle it sent.
  const HANDLE file = OpenDiskFile(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD got = 0;
  bool whole = false;
  for (;;) {
    whole = ReadFile(file, buffer, sizeof buffer, &got, nullptr) != 0;
    if (!whole || got == 0 || !consume(std::string_view(buffer, got))) break;
  }
  CloseHandle(file);
  return whole;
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

NameRefusal CreateFlagFile(const std::string& path, std::string_view bytes, bool* created) {
  *created = false;
  const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return NameRefusal::kNone;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return NameRefusal::kLink;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? NameRefusal::kNotAFile : NameRefusal::kExists;
  }
  const bool written = WriteAll(file, bytes);
  if (CloseHandle(file) && written) {
    *created = true;
  } else {
    DeleteFileA(path.c_str());
  }
  return NameRefusal::kNone;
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
  refusal_ = NameRefusal::kNone;
  // Another run holding the file keeps it: this run's lines are the ones lost.
  const HANDLE file = OpenForAppend(path, &refusal_);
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

namespace {

// Opened as the name's own entry, never what a link or a junction there
// leads to.
constexpr DWORD kOwnEntry = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;

// The path as the W functions take it: as written where it is short enough
// for every call (a directory's path takes MAX_PATH less 12), else its full
// path in the long form, "\\?\": a run builds its bundle a level deeper
// than the bundle's own name, and the archiver writes there all the same.
std::wstring SystemPath(const std::string& path) {
  const std::wstring wide = WideFromAnsi(path);
  constexpr size_t kShortEnough = MAX_PATH - 12;
  if (wide.size() < kShortEnough || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD length =
      GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length == 0 || length >= full.size()) return wide;
  full.resize(length);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

HANDLE OpenPath(const std::string& path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  return CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

int64_t FileTimeValue(const FILETIME& time) {
  return static_cast<int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The time of the last change of the handle's file, of its bytes or of what
// the system keeps of it, which writing it or setting its times moves on, from
// kernel32 at run time: Vista and later; 0 on XP, which has no call for it.
int64_t ChangeTimeOf(HANDLE file) {
  using GetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const GetInformation get_information =
      reinterpret_cast<GetInformation>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFileInformationByHandleEx")));
  FILE_BASIC_INFO basic = {};
  if (!get_information || !get_information(file, FileBasicInfo, &basic, sizeof basic)) return 0;
  return basic.ChangeTime.QuadPart;
}

FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileVersion version;
  version.volume = info.dwVolumeSerialNumber;
  // NTFS keeps a sequence number in the index's high bits: a file that takes
  // the place of a deleted one gets another index.
  version.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  version.size = static_cast<int64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  version.written = FileTimeValue(info.ftLastWriteTime);
  return version;
}

// The version of the file that `file` holds, whose information is `info`,
// with its change time.
FileVersion VersionOf(const BY_HANDLE_FILE_INFORMATION& info, HANDLE file) {
  FileVersion version = VersionOf(info);
  version.changed = ChangeTimeOf(file);
  return version;
}

// What the handle's file is, where it is a regular file of one link on disk.
std::optional<BY_HANDLE_FILE_INFORMATION> RegularFileInfo(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (kNotAFile | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nNumberOfLinks != 1) {
    return std::nullopt;
  }
  return info;
}

std::optional<FileVersion> VersionOfHandle(intptr_t handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == -1 || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &info)) {
    return std::nullopt;
  }
  return VersionOf(info, reinterpret_cast<HANDLE>(handle));
}

bool SameFile(const std::optional<FileVersion>& a, const FileVersion& b) {
  return a && a->volume == b.volume && a->file == b.file;
}

// Marks the file of a handle opened with DELETE access for deletion, which
// takes it away as that handle closes: the file compared is the one that
// goes, whatever stands at its name by then. XP lacks the Win32 call, not
// the system's own.
bool DeleteThroughHandle(HANDLE file) {
  using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static const SetInformation set_information =
      reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
  if (set_information) {
    FILE_DISPOSITION_INFO disposition = {TRUE};
    return set_information(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
  }
  struct IoStatus {
    union {
      LONG status;
      PVOID pointer;
    };
    ULONG_PTR information;
  };
  using NtSetInformation = LONG(NTAPI*)(HANDLE, IoStatus*, PVOID, ULONG, int);
  static const NtSetInformation nt_set_information =
      reinterpret_cast<NtSetInformation>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
  constexpr int kFileDispositionInformation = 13;
  IoStatus status = {};
  BOOLEAN delete_file = TRUE;
  return nt_set_information && nt_set_information(file, &status, &delete_file, sizeof delete_file,
                                                  kFileDispositionInformation) >= 0;
}

// A FileLock is a byte-range lock far past the end of the flag, where no
// reader's bytes are: the system lets go of it as the holder's handle
// closes, however the holder ends, and a file server keeps it for every host.
constexpr uint64_t kLockOffset = uint64_t{1} << 40;

bool LockFar(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void UnlockFar(HANDLE file) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(kLockOffset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(kLockOffset >> 32);
  UnlockFileEx(file, 0, 1, 0, &at);
}

// A reader that finds the lock free holds it for a moment: a run that has
// just created its flag tries this often, a millisecond apart.
constexpr int kLockTakeTries = 20;

bool TakeLock(HANDLE file) {
  for (int attempt = 1;; ++attempt) {
    if (LockFar(file)) return true;
    if (GetLastError() != ERROR_LOCK_VIOLATION || attempt == kLockTakeTries) return false;
    PauseMilliseconds(1);
  }
}

// Whether another handle holds the file's lock, asked by taking it for a moment.
LockState ProbeLock(HANDLE file) {
  if (LockFar(file)) {
    UnlockFar(file);
    return LockState::kFree;
  }
  return GetLastError() == ERROR_LOCK_VIOLATION ? LockState::kHeld : LockState::kUnknown;
}

}  // namespace

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  // Only its attributes asked, which no share mode counts, and every sharing
  // allowed: a mailer sending the file, or renaming or deleting it, is not
  // disturbed.
  const HANDLE file = OpenPath(path, FILE_READ_ATTRIBUTES, kShareAll, OPEN_EXISTING, kOwnEntry);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = RegularFileInfo(file);
  const std::optional<FileVersion> version =
      info ? std::optional<FileVersion>(VersionOf(*info, file)) : std::nullopt;
  CloseHandle(file);
  return version;
}

HeldFile::Result HeldFile::Open(const std::string& path) {
  Close();
  path_ = path;
  const HANDLE file = OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, kOwnEntry);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? kMissing : kFailed;
  }
  if (!RegularFileInfo(file)) {
    CloseHandle(file);
    return kRefused;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return kOpened;
}

std::optional<FileVersion> HeldFile::Version() const { return VersionOfHandle(handle_); }

bool HeldFile::ReadAt(uint64_t offset, size_t size, std::string* bytes) const {
  bytes->resize(size);
  size_t got = 0;
  while (handle_ != -1 && got < size) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>((offset + got) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>((offset + got) >> 32);
    DWORD read_now = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes->data() + got,
                  static_cast<DWORD>(std::min<size_t>(size - got, 1 << 20)), &read_now, &at) ||
        read_now == 0) {
      break;
    }
    got += read_now;
  }
  return got == size;
}

void HeldFile::Close() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

std::string UnguessableName(size_t length) {
  static const char kLetters[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // RtlGenRandom, which every Windows since XP exports under this name.
  using GenRandom = BOOLEAN(WINAPI*)(PVOID, ULONG);
  static const GenRandom gen_random = reinterpret_cast<GenRandom>(
      reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("advapi32.dll"), "SystemFunction036")));
  std::string name;
  while (name.size() < length) {
    unsigned char random[64] = {};
    if (!gen_random || !gen_random(random, sizeof random)) break;
    // 252 is the largest multiple of 36 a byte holds: no letter comes oftener.
    for (const unsigned char byte : random) {
      if (byte < 252 && name.size() < length) name += kLetters[byte % 36];
    }
  }
  return name;
}

std::optional<FileVersion> FileLock::Version() const { return VersionOfHandle(handle_); }

void FileLock::Release() {
  if (handle_ == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

void FileLock::Adopt(intptr_t handle) {
  Release();
  handle_ = handle;
}

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile small;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return small;
  small.present = true;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  small.age_seconds = SecondsBetween(data.ftLastWriteTime, now);
  // A reader here must not keep a mailer from deleting its busy flag.
  const HANDLE file = OpenPath(path, GENERIC_READ, kShareAll, OPEN_EXISTING, kOwnEntry);
  if (file == INVALID_HANDLE_VALUE) {
    small.refusal = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? NameRefusal::kLink
                                                                           : NameRefusal::kChanged;
    return small;
  }
  const std::optional<BY_HANDLE_FILE_INFORMATION> info = RegularFileInfo(file);
  if (!info) {
    small.refusal = NameRefusal::kNotAFile;
    CloseHandle(file);
    return small;
  }
  small.bytes.resize(limit);
  DWORD got = 0;
  if (!ReadFile(file, small.bytes.data(), static_cast<DWORD>(limit), &got, nullptr)) got = 0;
  small.bytes.resize(got);
  small.version = VersionOf(*info, file);
  small.age_seconds = SecondsBetween(info->ftLastWriteTime, now);
  small.lock = ProbeLock(file);
  CloseHandle(file);
  return small;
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

// Removes the entry at the path, with everything in it where it is a
// directory; a link or a junction is removed, never followed. Each entry is
// judged through a handle opened as the name's own entry: a file or a link
// is deleted through it, and a directory held by it, sharing no deletion,
// so that nothing can take its name meanwhile, until it is empty.
bool RemoveTreeAt(const std::wstring& path, int depth) {
  const HANDLE entry =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, kOwnEntry, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool judged = GetFileInformationByHandle(entry, &info) != 0;
  const bool directory = judged && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  if (directory && depth <= 16) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") RemoveTreeAt(path + L"\\" + found.cFileName, depth + 1);
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  CloseHandle(entry);
  if (directory) return RemoveDirectoryW(path.c_str()) != 0;
  if (!judged) return false;
  const HANDLE doomed = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                    OPEN_EXISTING, kOwnEntry, nullptr);
  if (doomed == INVALID_HANDLE_VALUE) return false;
  // Only the entry judged goes.
  const bool removed =
      SameFile(VersionOfHandle(reinterpret_cast<intptr_t>(doomed)), VersionOf(info)) &&
      DeleteThroughHandle(doomed);
  CloseHandle(doomed);
  return removed;
}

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
      const std::string_view name = found.cFileName;
      if (name == "." || name == "..") continue;
      if (!wanted(name) || (found.dwFileAttributes & kNotAFile)) continue;
      file.name = found.cFileName;
      file.size = FileSizeOf(found.nFileSizeHigh, found.nFileSizeLow);
      file.last_write = LocalFileTime(found.ftLastWriteTime);
      file.may_be_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      consume(file);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }

  FileStatus StatFile(const std::string& path) override {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
    // A directory, a link or a junction is never a bundle written through.
    if (data.dwFileAttributes & (kNotAFile | FILE_ATTRIBUTE_REPARSE_POINT)) {
      return {FileStatus::kOther, 0};
    }
    // A file of more than one link: only its handle tells.
    const HANDLE file = OpenPath(path, 0, kShareAll, OPEN_EXISTING, kOwnEntry);
    if (file != INVALID_HANDLE_VALUE) {
      const bool one_link = RegularFileInfo(file).has_value();
      CloseHandle(file);
      if (!one_link) return {FileStatus::kOther, 0};
    }
    return {FileStatus::kRegular, FileSizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
  }

  bool MakeDirectory(const std::string& path) override {
    return CreateDirectoryA(path.c_str(), nullptr) != 0;
  }

  bool MakePrivateDirectory(const std::string& path) override {
    return CreateDirectoryW(SystemPath(path).c_str(), nullptr) != 0;
  }

  bool RemoveFile(const std::string& path) override {
    return DeleteFileW(SystemPath(path).c_str()) != 0;
  }

  bool RemoveTree(const std::string& path) override { return RemoveTreeAt(SystemPath(path), 0); }

  bool CreateNewFile(const std::string& path, std::string_view bytes, FileLock* lock) override {
    // A locked file shares everything, as a mailer may read a flag and a
    // run that takes it over deletes it; it is locked before it holds a byte,
    // so no reader finds it written and free.
    const DWORD share = lock ? kShareAll : FILE_SHARE_READ;
    const HANDLE file = OpenDiskFile(path, GENERIC_WRITE, share, CREATE_NEW);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = (lock == nullptr || TakeLock(file)) && WriteAll(file, bytes);
    if (written && lock) {
      lock->Adopt(reinterpret_cast<intptr_t>(file));
      return true;
    }
    if (CloseHandle(file) && written) return true;
    DeleteFileA(path.c_str());
    return false;
  }

  bool RemoveFileIfSame(const std::string& path, const FileVersion& version) override {
    const HANDLE file = OpenPath(path, DELETE, kShareAll, OPEN_EXISTING, kOwnEntry);
    if (file == INVALID_HANDLE_VALUE) return false;
    // The same file, neither written nor truncated since it was judged.
    const std::optional<FileVersion> found = VersionOfHandle(reinterpret_cast<intptr_t>(file));
    const bool removed = found && *found == version && DeleteThroughHandle(file);
    CloseHandle(file);
    return removed;
  }

  bool AppendToFile(const std::string& path, std::string_view bytes,
                    NameRefusal* refusal) override {
    NameRefusal ignored = NameRefusal::kNone;
    if (refusal == nullptr) refusal = &ignored;
    AppendState& state = StateOf(AppendTurnName(path, 0));
    // A queue that stood still once has a hung run at its head: this run's
    // later lines queue at the next one, where the other runs meet them,
    // rather than race those for the file; past the last they take a turn
    // only where it is free.
    for (;;) {
      const bool waits = state.queue < kTurnQueues;
      const FileTurn turn(AppendTurnName(path, std::min(state.queue, kTurnQueues - 1)), waits);
      if (waits && turn.stood_still()) {
        ++state.queue;
        ++missed_turns_;
        continue;
      }
      DWORD waited_ms = 0;
      const HANDLE file = OpenForAppendWhenFree(
          path, std::min(kHeldFileWaitMs, state.held_wait_left_ms), turn, &waited_ms, refusal);
      state.held_wait_left_ms -= std::min(waited_ms, state.held_wait_left_ms);
      if (file == INVALID_HANDLE_VALUE) return false;
      // One write at the end of a file that no other run can write meanwhile:
      // lines neither mix nor overwrite each other.
      DWORD written = 0;
      const bool whole =
          WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
          written == bytes.size();
      return CloseHandle(file) && whole;
    }
  }

  // Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
  bool RenameNoReplace(const std::string& from, const std::string& to) override {
    return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(), 0) != 0;
  }

  bool ReplaceFile(const std::string& from, const std::string& to) override {
    return MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
  }

  // XP has no call that swaps two names in one step.
  bool ExchangeFiles(const std::string&, const std::string&) override { return false; }

  CopyResult CopyFile(const HeldFile& from, const std::string& to) override {
    const std::optional<FileVersion> held = from.Version();
    if (!held) return CopyResult::kFailed;
    const std::wstring target = SystemPath(to);
    if (CopyFileW(SystemPath(from.path()).c_str(), target.c_str(), TRUE)) {
      // The system copies by name: the copy must be of the file held, which
      // still stands there as it was. Holding the name unshared meanwhile
      // would refuse a mailer the deletion of a bundle it has sent.
      const std::optional<FileVersion> named = ReadFileVersion(from.path());
      if (named && *held == *named && from.Version() == held) return CopyResult::kCopied;
      DeleteFileW(target.c_str());
      return CopyResult::kFailed;
    }
    const DWORD error = GetLastError();
    // A copy cut short leaves its part behind; one refused for an existing
    // `to` must leave that file alone.
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) DeleteFileW(target.c_str());
    return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? CopyResult::kNoSpace
                                                                       : CopyResult::kFailed;
  }

  bool SetWriteTime(const std::string& path, int64_t seconds) override {
    const HANDLE file = OpenPath(path, FILE_WRITE_ATTRIBUTES, kShareAll, OPEN_EXISTING, kOwnEntry);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool set = false;
    if (RegularFileInfo(file)) {
      // 100-nanosecond ticks since 1601.
      const uint64_t ticks = (static_cast<uint64_t>(seconds) + 11644473600ull) * 10000000ull;
      const FILETIME written = {static_cast<DWORD>(ticks & 0xFFFFFFFF),
                                static_cast<DWORD>(ticks >> 32)};
      set = SetFileTime(file, nullptr, nullptr, &written) != 0;
    }
    CloseHandle(file);
    return set;
  }

  std::optional<int64_t> WriteTime(const std::string& path) override {
    const std::optional<FileVersion> version = ReadFileVersion(path);
    if (!version) return std::nullopt;
    return version->written / 10000000 - 11644473600ll;
  }

  int MissedTurns() const override { return missed_turns_; }

 private:
  // Where this run's appends to one file stand.
  struct AppendState {
    // The first queue's name, the same for every path of the file.
    std::string first_turn;
    // The queue its lines take turns in; kTurnQueues past the last.
    int queue = 0;
    // What is left of its time to wait while another program holds the file.
    DWORD held_wait_left_ms = kHeldFileRunWaitMs;
  };

  AppendState& StateOf(const std::string& first_turn) {
    for (AppendState& state : appends_) {
      if (state.first_turn == first_turn) return state;
    }
    appends_.push_back({first_turn});
    return appends_.back();
  }

  std::vector<AppendState> appends_;
  int missed_turns_ = 0;
};

}  // namespace

FileSystem& RealFileSystem() {
  static Win32FileSystem file_system;
  return file_system;
}

}  // namespace quillox
