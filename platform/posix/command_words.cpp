#include "platform/posix/command_words.h"

namespace quillox {

std::vector<std::string> SplitCommandWords(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  bool in_quotes = false;
  for (char c : command_line) {
    if (c == '"') {
      in_quotes = !in_quotes;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

}  // namespace quillox
