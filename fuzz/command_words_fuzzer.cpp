// The archiver command's word splitting.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "platform/posix/command_words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillox::fuzz::Check;
  const std::string_view line = quillox::fuzz::Bytes(data, size);
  const std::vector<std::string> words = quillox::SplitCommandWords(line);
  size_t characters = 0;
  for (const std::string& word : words) {
    Check(word.find('"') == std::string::npos);
    characters += word.size();
  }
  Check(characters <= line.size());
  if (line.find('"') != std::string::npos) return 0;
  // Without quotes the words are exactly the runs of other characters.
  size_t kept = 0;
  for (char c : line) kept += c != ' ' && c != '\t';
  Check(characters == kept);
  for (const std::string& word : words) {
    Check(!word.empty() && word.find_first_of(" \t") == std::string::npos);
  }
  return 0;
}
