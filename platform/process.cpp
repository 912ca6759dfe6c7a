#include "platform/process.h"

namespace quillox {

std::string JoinCommandLine(const std::string& command, const std::vector<std::string>& words) {
  std::string line = command;
  for (const std::string& word : words) line += " " + CommandLineWord(word);
  return line;
}

}  // namespace quillox
