#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// The full path of a directory, ending with the separator, as LinkChain
// writes the directory of its entries.
std::string FullDirectoryName(const std::string& dir);

// LinkChain of the entry `name` of the directory `full_dir`, which
// FullDirectoryName gave: for the entries of one listing, the directory is
// resolved once.
std::vector<std::string> LinkChainIn(const std::string& full_dir, std::string_view name);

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
// True when a regular file was read to its end (or as far as `consume` wanted).
bool ReadFileChunks(const std::string& path,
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

// Why a file at a name that someone else may have put something at first
// (a log or a flag in a directory of the tosser's user, met by a run as root)
// was not used.
enum class NameRefusal {
  kNone,
  kLink,        // a symbolic link, which the run does not follow there
  kHardLinked,  // a file of more than one link, where another user could have made one
  kNotAFile,    // a directory, a FIFO, a device
  kChanged,     // the name changed while it was opened
  kExists,      // something was there already
};

// Creates the file holding `bytes` where nothing is at the path, without
// following a link; one that is there is left as it is (kExists). A file that
// cannot be written whole is removed again.
NameRefusal CreateFlagFile(const std::string& path, std::string_view bytes, bool* created);

// A file that one run appends to from opening to closing. While it is open,
// other runs can read it but not write it.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() { Close(); }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // Opens the file for appending, creating it when it does not exist. A link
  // or a file of more than one link that another user may have put at the
  // name is refused (`refusal`), as in OpenOutside's rule.
  bool Open(const std::string& path);
  NameRefusal refusal() const { return refusal_; }
  // Appends `bytes` whole or not at all, so that a full disk tears no line.
  bool Write(std::string_view bytes);
  void Close();

 private:
  intptr_t handle_ = -1;
  NameRefusal refusal_ = NameRefusal::kNone;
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
// time too; one held open (HeldFile) keeps its inode to itself.
struct FileVersion {
  uint64_t volume = 0;
  uint64_t file = 0;
  int64_t size = 0;
  int64_t written = 0;  // the last write, in the system's own finest unit
  // The last change of its bytes or of what the system keeps of it (a time
  // set back, a rename), which no program can set (Windows: only a call
  // made for it); 0 where the system tells none (Windows XP). Not part of the
  // comparison: a rename changes it.
  int64_t changed = 0;
  bool operator==(const FileVersion& other) const {
    return volume == other.volume && file == other.file && size == other.size &&
           written == other.written;
  }
  bool operator!=(const FileVersion& other) const { return !(*this == other); }
};

// A lock on a file that its holder keeps while it lives: the system lets go
// of it when the holder ends, however it ends, and other processes, on other
// hosts too where the file system shares locks (NFS), can tell whether it is
// held. POSIX: an open file description's write lock on the whole file;
// Windows: the file held open without sharing deletion.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;

  bool held() const { return handle_ != -1; }
  // The locked file as it is now; nothing when none is held.
  std::optional<FileVersion> Version() const;
  void Release();

  // Takes over `handle`, an open file that is locked.
  void Adopt(intptr_t handle);

 private:
  intptr_t handle_ = -1;
};

// Whether another process holds a FileLock on a file.
enum class LockState {
  kUnknown,  // the system cannot tell (a file system without locks)
  kHeld,
  kFree,
};

// A small file that other programs write (a busy flag), as one descriptor
// opened on it without following a link saw it.
struct SmallFile {
  NameRefusal refusal = NameRefusal::kNone;  // why it was not read
  bool present = false;                      // anything stands at the name
  std::string bytes;                         // its first bytes, at most the limit asked
  std::optional<int64_t> age_seconds;        // since it was last written, by the system's clock
  LockState lock = LockState::kUnknown;
  std::optional<FileVersion> version;
};

// Reads at most `limit` bytes of the regular file of one link at the path,
// without waiting; a link, a directory or anything else there is refused
// (and `present`), its age taken from the name's own entry.
SmallFile ReadSmallFile(const std::string& path, size_t limit);

// The version of the regular file of one link at `path`, the name's own
// entry (a link is not followed); nothing for anything else.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

// A regular file opened to be read without following a link at its name,
// checked to be the file of one link that stands there, and held open: what
// is read and compared is that file, whatever becomes of the name meanwhile.
class HeldFile {
 public:
  enum Result {
    kOpened,
    kMissing,  // nothing at the name
    kRefused,  // a link, a directory, a FIFO, a device, a file of more than one link
    kFailed,   // it could not be opened or looked at
  };
  HeldFile() = default;
  ~HeldFile() { Close(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  HeldFile(HeldFile&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
    other.handle_ = -1;
  }
  HeldFile& operator=(HeldFile&& other) noexcept;

  // Never waits, whatever the name holds.
  Result Open(const std::string& path);
  bool held() const { return handle_ != -1; }
  // The file as it is now; nothing when it is not held or cannot be looked at.
  std::optional<FileVersion> Version() const;
  // Exactly `size` bytes from `offset` into `bytes`; false where they cannot
  // all be read.
  bool ReadAt(uint64_t offset, size_t size, std::string* bytes) const;
  void Close();
  intptr_t handle() const { return handle_; }
  // The name it was opened by.
  const std::string& path() const { return path_; }

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

// `length` characters of 0-9 and a-z that no other process can foretell, from
// the system's own source of randomness.
std::string UnguessableName(size_t length);

struct FileInfo {
  std::string name;  // without the directory
  int64_t size = 0;
  LocalTime last_write;
  // False only where the listing saw the entry itself is no link.
  bool may_be_link = true;
};

// What a path holds, as a bundle's name sees it: the name's own entry, a
// link not followed.
struct FileStatus {
  enum Kind {
    kAbsent,   // nothing
    kRegular,  // a file of one link, of `size` bytes
    // A directory, a link, a file of more than one link, a FIFO, a socket or a
    // device: the name is taken, but no bundle that a run may write through.
    kOther,
  };
  Kind kind = kAbsent;
  int64_t size = 0;
};

// How a copy ended.
enum class CopyResult {
  kCopied,
  kNoSpace,  // the file system had no room (or the user's quota none) for it
  kFailed,
};

// The file operations that the filebox work goes through, so that tests can
// hand it failures that the real system will not give, and a dry run can
// record what a run would do instead of doing it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Hands `consume` each regular file of the directory whose name `wanted`
  // takes, in the order the system gives them, while the listing goes on; only
  // those are looked at further. `wanted` sees every name but "." and "..",
  // those of directories too. Nothing when the directory cannot be read.
  virtual void ListFiles(const std::string& dir,
                         const std::function<bool(std::string_view name)>& wanted,
                         const std::function<void(const FileInfo& file)>& consume) = 0;
  virtual FileStatus StatFile(const std::string& path) = 0;
  // Creates one directory level; false if it could not be created, an existing
  // directory included.
  virtual bool MakeDirectory(const std::string& path) = 0;
  // Creates a directory that only this process's user may enter, where nothing
  // is at the path yet; false otherwise. It is never handed to another user.
  virtual bool MakePrivateDirectory(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // Removes the entry at the path: a file or a link as it is, a directory with
  // everything in it. Nothing is followed, whatever was put there meanwhile.
  virtual bool RemoveTree(const std::string& path) = 0;
  // Hands `consume` each symbolic link of the directory whose name `wanted`
  // takes, with the entries it leads through (as LinkChain names them), in
  // the order the system gives them. Nothing where the system has none.
  virtual void ListLinks(
      const std::string& /*dir*/, const std::function<bool(std::string_view name)>& /*wanted*/,
      const std::function<void(const std::string& name,
                               const std::vector<std::string>& chain)>& /*consume*/) {}
  // Creates the file holding `bytes`, only where nothing is at the path yet,
  // in one step that no other process can win as well, and without following
  // a link; false otherwise. With `lock`, the file is locked (FileLock) before
  // its bytes are written, and the lock handed to `lock`. A file that cannot be
  // written whole is removed again.
  virtual bool CreateNewFile(const std::string& path, std::string_view bytes,
                             FileLock* lock = nullptr) = 0;
  // Takes the file at the path away only while it is the file `version` names
  // (the same volume and file, neither written nor truncated since), never
  // another put in its place; false where it is not there or is another.
  virtual bool RemoveFileIfSame(const std::string& path, const FileVersion& version) = 0;
  // Appends `bytes` in one piece, whole or not at all, creating the file when
  // it does not exist; a link or a hard link refused as AppendFile refuses
  // it, with the reason in `refusal`.
  virtual bool AppendToFile(const std::string& path, std::string_view bytes,
                            NameRefusal* refusal = nullptr) = 0;
  // How many times this run's appends stopped waiting in a queue of runs at a
  // file, because it stood still (Windows: runs appending to one file queue
  // for it); its later appends there queue at the next one, and past the
  // last take a free turn but wait for none.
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
  // Copies the file held open to a new file at `to`, the system's fastest way
  // (sharing the blocks where the file system can, holes kept); kFailed where
  // anything is at `to` (which is then left as it was). A copy that is not
  // whole leaves no file.
  virtual CopyResult CopyFile(const HeldFile& from, const std::string& to) = 0;
  // Sets the last write of the regular file of one link at the path to
  // `seconds` since 1970 (UTC).
  virtual bool SetWriteTime(const std::string& path, int64_t seconds) = 0;
  // The last write of the regular file of one link at the path, in whole
  // seconds since 1970 (UTC); nothing for anything else.
  virtual std::optional<int64_t> WriteTime(const std::string& path) = 0;
  // Sets the last write of the file at the path, made empty where nothing is
  // there, to what `next` gives for the one it had: as WriteTime reads it,
  // nothing where the file was made now. Gives the time it chose, set or not.
  virtual int64_t AdvanceWriteTime(const std::string& path,
                                   const std::function<int64_t(std::optional<int64_t>)>& next);
};

// The operating system's own file system.
FileSystem& RealFileSystem();

}  // namespace quillox
