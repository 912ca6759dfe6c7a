#include "platform/process.h"

namespace quillox {

std::string JoinCommandLine(const std::string& command, const std::vector<std::string>& words) {
  std::string line = command;
  for (const std::string& word : words) line += " " + CommandLineWord(word);
  return line;
}

std::vector<std::string> OutputBlocks(const std::vector<std::string>& lines,
                                      std::string_view line_end) {
  std::vector<std::string> blocks;
  std::string block;
  for (const std::string& line : lines) {
    if (!block.empty() && block.size() + line.size() + line_end.size() > kOutputBlockBytes) {
      blocks.push_back(std::move(block));
      block.clear();
    }
    block.append(line).append(line_end);
  }
  if (!block.empty()) blocks.push_back(std::move(block));
  return blocks;
}

}  // namespace quillox
