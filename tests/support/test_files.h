#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quillox::testing {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` ("/" between its directories) inside the directory.
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// The path with each "/" made the system's directory separator.
std::string NativePath(std::string path);

void WriteFile(const std::string& path, const std::string& bytes);
// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);

// Whether a file appears at the path within half a minute.
bool WaitForFile(const std::string& path);

// The first number in a file ("PID PARENT" from the stand-in's --pids), or the second.
long NumberIn(const std::string& path, int which = 0);

// Takes a file away from its name, as a mailer that sends a bundle and
// deletes it, or another program that removes a flag. Windows keeps the name
// of a file deleted while another process holds it open until that one lets
// go: there the file is moved out of its directory first, which frees the
// name at once, as the name of a file deleted on POSIX is.
void TakeAway(const std::string& path);

// The names in a filebox, sorted, but the stamp that dates its new bundles
// (kStampName), which a run leaves beside them.
std::vector<std::string> BoxNames(const std::string& dir);

// Lines of code page 866 log text, each decoded to UTF-8, without line ends.
std::vector<std::string> Utf8Lines(const std::string& cp866_text);

// True when `text` begins with `pattern`, in which "9" stands for any digit.
bool MatchesPattern(const std::string& text, const std::string& pattern);

// The texts of a run log's lines after their timestamps; the empty line after
// a closing line is kept as "".
std::vector<std::string> LogTexts(const std::string& cp866_log);

// The time since `start` on the steady clock, in microseconds.
long long MicrosecondsSince(std::chrono::steady_clock::time_point start);

}  // namespace quillox::testing
