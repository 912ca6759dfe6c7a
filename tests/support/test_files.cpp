#include "tests/support/test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"
#include "publish/publish.h"
#include "tests/support/process.h"

namespace quillox::testing {

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  for (;;) {
    // A name that is its own short (8.3) form: the short forms that Wine makes
    // up are not unique in a directory, and among many test directories side
    // by side one would now and then name another.
    char name[16];
    std::snprintf(name, sizeof name, "qx%06x", static_cast<unsigned>(random() & 0xFFFFFF));
    const std::filesystem::path candidate = base / name;
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
  return path_ + kDirSeparator + NativePath(name);
}

std::string NativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kDirSeparator;
  }
  return path;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path, ignored);
}

void TakeAway(const std::string& path) {
  const std::filesystem::path file(path);
  std::filesystem::path removed =
      file.parent_path().parent_path() / (".taken-" + UnguessableName(8));
  if (kPosix) removed = file;
  std::filesystem::rename(file, removed);
  std::filesystem::remove(removed);
}

std::vector<std::string> Utf8Lines(const std::string& cp866_text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < cp866_text.size()) {
    size_t end = cp866_text.find('\n', start);
    if (end == std::string::npos) end = cp866_text.size();
    std::string line = cp866_text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(Utf8FromCp866(line));
    start = end + 1;
  }
  return lines;
}

bool MatchesPattern(const std::string& text, const std::string& pattern) {
  if (text.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

std::vector<std::string> LogTexts(const std::string& cp866_log) {
  // Day/month and the time of day as the C locale writes them.
  const std::string kTimestamp = "99/99 99:99:99 ";
  std::vector<std::string> texts;
  for (const std::string& line : Utf8Lines(cp866_log)) {
    texts.push_back(MatchesPattern(line, kTimestamp) ? line.substr(kTimestamp.size()) : line);
  }
  return texts;
}

long long MicrosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

bool WaitForFile(const std::string& path) {
  for (int waited = 0; waited < 30000; waited += 10) {
    if (Exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

long NumberIn(const std::string& path, int which) {
  const std::string text = ReadFile(path);
  const size_t blank = text.find(' ');
  return std::atol((which == 0 ? text.substr(0, blank) : text.substr(blank + 1)).c_str());
}

std::vector<std::string> BoxNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != kStampName) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillox::testing
