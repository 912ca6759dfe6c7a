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

// True for the characters that end a path's directory part.
bool IsDirectoryDelimiter(char c);

// True when the path names a directory: it holds a directory delimiter.
bool HasDirectoryPart(std::string_view path);

// The directory of the running executable, ending with the separator; empty
// when it cannot be named (under Windows: neither its path nor its short form
// fits the ANSI code page).
std::string ProgramDirectory();

// True when a file exists at the path and is not a directory.
bool IsExistingFile(const std::string& path);

// Hands a regular file's bytes from its start to `consume`, chunk by chunk,
// until `consume` returns false or the file ends. Anything else at the path (no
// file, a directory, a FIFO, a device) reads as empty, and nothing ever waits.
void ReadFileChunks(const std::string& path,
                    const std::function<bool(std::string_view chunk)>& consume);

// Creates one directory level; false if it could not be created, an existing
// directory included.
bool MakeDirectory(const std::string& path);

// Creates the file anew (an existing one is emptied) holding `bytes`.
bool WriteNewFile(const std::string& path, std::string_view bytes);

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

struct FileInfo {
  std::string name;  // without the directory
  int64_t size = 0;
  LocalTime last_write;
};

// The file operations that the filebox work goes through, so that tests can
// hand it failures that the real system will not give.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The files of a directory in the order the system gives them, directories
  // left out; empty when the directory cannot be read.
  virtual std::vector<FileInfo> ListFiles(const std::string& dir) = 0;
  // The size of the file at the path, or nothing when there is none or it is a directory.
  virtual std::optional<int64_t> FileSize(const std::string& path) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
  // Appends `bytes` in one piece, whole or not at all, creating the file when
  // it does not exist.
  virtual bool AppendToFile(const std::string& path, std::string_view bytes) = 0;
};

// The operating system's own file system.
FileSystem& RealFileSystem();

}  // namespace quillox
