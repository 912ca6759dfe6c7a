#include "platform/win32/arguments.h"

#include "platform/process.h"
#include "platform/win32/win32_util.h"

namespace quillox {

std::vector<std::string> SplitCommandLine(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool quoted = false;
  for (const char c : command_line) {
    if (!quoted && (c == ' ' || c == '\t')) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '"') {
      quoted = !quoted;
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

std::string CommandLineWord(const std::string& word) {
  // The archiver's C runtime splits its command line, not by the rule above:
  // 2n backslashes and a quote are n backslashes and the quote's toggle,
  // 2n+1 and a quote are n backslashes and a quote; other backslashes stand.
  if (word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

std::vector<std::string> CallerArguments(int, char**) {
  // The C runtime's own split takes \" for a quote, which a tosser's
  // "C:\OUT DIR\" would turn into part of the argument.
  std::vector<std::string> words = SplitCommandLine(GetCommandLineA());
  if (!words.empty()) words.erase(words.begin());
  return words;
}

}  // namespace quillox
