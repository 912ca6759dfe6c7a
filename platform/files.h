#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_time.h"

namespace quillox {

// The character that separates directories in a path.
extern const char kDirSeparator;

// True where the file system takes two names that differ only in case for one
// (Windows).
extern const bool kFileNamesIgnoreCase;

// True for the characters that end a path's directory part.
bool IsDirectoryDelimiter(char c);

// True when the path does not depend on the current directory. (Per platform.)
bool IsAbsolutePath(const std::string& path);

// True when the path names a directory: it holds a directory delimiter.
bool HasDirectoryPart(std::string_view path);

// The path's directory part, up to and including its last delimiter; empty
// when it has none.
std::string DirectoryPart(const std::string& path);

// The directory of the running executable, ending with the separator; empty
// when it cannot be named (under Windows: neither its path nor its short form
// fits the ANSI code page).
std::string ProgramDirectory();

// True when a directory exists at the path.
bool IsDirectory(const std::string& path);

// True when files can be created in the directory at the path.
bool CanWriteDirectory(const std::string& path);

// True when removing the file at the path would succeed now for this
// process's user, judged by the removal's own rules; nothing is removed.
bool CanRemoveFile(const std::string& path);

// The entries that opening the path passes through: its own, then each
// symbolic link's target in turn, every one written as its directory's full
// path and its name. The last is no link, or is missing.
std::vector<std::string> LinkChain(const std::string& path);

// Why this system refuses to create an entry named `component` (one level of
// a path, no delimiter in it); empty when it does not. (Per platform: the
// rules are in platform/file_names.h.)
std::string RefusedName(std::string_view component);

// The first level of the path that this system refuses to create, and why
// ("NAME is WHY", a long name cut); empty when it takes them all.
std::string RefusedPathPart(const std::string& path);

// True for the directories that the system's own programs live in, where a
// sysop's files do not belong (/usr, /opt; the Windows and program folders).
bool IsSystemDirectory(const std::string& path);

// True when a file exists at the path and is not a directory.
bool IsExistingFile(const std::string& path);

// Hands a regular file's bytes from its start to `consume`, chunk by chunk,
// until `consume` returns false or the file ends. Anything else at the path (no
// file, a directory, a FIFO, a device) reads as empty, and nothing ever waits.
void ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume);

// The first `size` bytes of a file, fewer when it is shorter; empty when
// nothing can be read at the path. Nothing ever waits, and at most `size`
// bytes are read, whatever the path holds.
std::string ReadFileStart(const std::string& path, size_t size);

enum class ReadResult { kRead, kMissing, kUnreadable };

// Reads a regular file whole into `bytes`, sized from the file once. Anything
// else at the path (a directory, a FIFO, a device) is unreadable and gives no
// bytes; nothing ever waits.
ReadResult ReadWholeFile(const std::string& path, std::string* bytes);

// Creates the file anew (an existing one is emptied) holding `bytes`.
bool WriteNewFile(const std::string& path, std::string_view bytes);

// How many seconds ago the file at the path was last written, by the system's
// clock (negative for a time ahead of it); nothing when there is none.
std::optional<int64_t> FileAgeSeconds(const std::string& path);

// Hands `consume` the name of each directory in `dir` ("." and ".." left
// out; a link to a directory counts), in the order the system gives them.
// Nothing when the directory cannot be read.
void ListDirectories(const std::string& dir,
                     const std::function<void(std::string_view name)>& consume);

// The form of a directory path to hand to another program.
std::string ShortPathForm(const std::string& path);

// A file that one run appends to from opening to closing. While it is open,
// other runs can read it but not write it.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens the file for appending, creating it when it does not exist.
  bool Open(const std::string& path);
  // Appends `bytes` whole or not at all, so that a full disk tears no line.
  bool Write(std::string_view bytes);
  void Close();

 private:
  intptr_t handle_ = -1;
};

// Runs that add to a filebox's bundles take turns through this lock; the
// system lets go of it when the holder dies, however it dies. POSIX: flock
// on the filebox directory itself, so no file is left behind; Windows: a
// dot-named file in the filebox, open unshared and deleted when closed.
class FileboxLock {
 public:
  FileboxLock() = default;
  ~FileboxLock() { Release(); }
  FileboxLock(const FileboxLock&) = delete;
  FileboxLock& operator=(const FileboxLock&) = delete;

  enum Result {
    kLocked,  // this process holds it
    kBusy,    // another process holds it
    kNoLock,  // no directory at `dir` to lock, so no bundle there to add to either
  };
  // Takes the lock of the filebox at `dir` where no other process holds it,
  // trying a few times in well under a second; never waits longer.
  Result TryLock(const std::string& dir);
  void Release();
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};

// Which file a path holds, and as written when: equal while it is the same
// file (the same inode, or the same file index on the same volume), neither
// written nor truncated since, under whatever name. A file that takes the
// place of a removed one may get its inode, and within the clock's tick its
// time too.
struct FileVersion {
  uint64_t volume = 0;
  uint64_t file = 0;
  int64_t size = 0;
  int64_t written = 0;  // the last write, in the system's own finest unit
  bool operator==(const FileVersion& other) const {
    return volume == other.volume && file == other.file && size == other.size &&
           written == other.written;
  }
  bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

// The version of the regular file at `path`; nothing for anything else.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

struct FileInfo {
  std::string name;  // without the directory
  int64_t size = 0;
  LocalTime last_write;
};

// What a path holds, as a bundle's name sees it.
struct FileStatus {
  enum Kind {
    kAbsent,   // nothing, or a directory
    kRegular,  // a file, of `size` bytes
    kOther,    // a FIFO, a socket, a device or a link to nowhere: taken, but no bundle
  };
  Kind kind = kAbsent;
  int64_t size = 0;
};

// The file operations that the filebox work goes through, so that tests can
// hand it failures that the real system will not give, and a dry run can
// record what a run would do instead of doing it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Hands `consume` each regular file of the directory whose name `wanted`
  // takes, in the order the system gives them, while the listing goes on; only
  // those are looked at further. Nothing when the directory cannot be read.
  virtual void ListFiles(const std::string& dir,
                         const std::function<bool(std::string_view name)>& wanted,
                         const std::function<void(const FileInfo& file)>& consume) = 0;
  virtual FileStatus StatFile(const std::string& path) = 0;
  // Creates one directory level; false if it could not be created, an existing
  // directory included.
  virtual bool MakeDirectory(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // Hands `consume` each symbolic link of the directory whose name `wanted`
  // takes, with the entries it leads through (as LinkChain names them), in
  // the order the system gives them. Nothing where the system has none.
  virtual void ListLinks(
      const std::string& /*dir*/, const std::function<bool(std::string_view name)>& /*wanted*/,
      const std::function<void(const std::string& name,
                               const std::vector<std::string>& chain)>& /*consume*/) {}
  // Creates the file holding `bytes`, only where nothing is at the path yet,
  // in one step that no other process can win as well; false otherwise. A
  // file that cannot be written whole is removed again.
  virtual bool CreateNewFile(const std::string& path, std::string_view bytes) = 0;
  // Appends `bytes` in one piece, whole or not at all, creating the file when
  // it does not exist.
  virtual bool AppendToFile(const std::string& path, std::string_view bytes) = 0;
  // How many files this run's appends stopped waiting their turn for, because
  // another run held it too long (Windows: runs appending to one file take
  // turns); its later appends there take a free turn but wait for none.
  virtual int MissedTurns() const { return 0; }
  // Gives the file at `from` the name `to` in one step; false, changing
  // nothing, when anything is at `to`.
  virtual bool RenameNoReplace(const std::string& from, const std::string& to) = 0;
  // Gives the file at `from` the name `to` in one step, over a file there.
  virtual bool ReplaceFile(const std::string& from, const std::string& to) = 0;
  // Swaps the names of the files at `a` and `b` in one step; false, changing
  // nothing, where either is missing or the system cannot (Windows, and file
  // systems without the call).
  virtual bool ExchangeFiles(const std::string& a, const std::string& b) = 0;
  // Copies a regular file to a new file at `to`; false when anything is at `to`
  // (which is then left as it was) or the copy is not whole (no file is left).
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
};

// The operating system's own file system.
FileSystem& RealFileSystem();

}  // namespace quillox
