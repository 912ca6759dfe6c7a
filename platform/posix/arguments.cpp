#include <string>
#include <vector>

#include "platform/process.h"

namespace quillox {

std::vector<std::string> CallerArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::string CommandLineWord(const std::string& word) { return word; }

}  // namespace quillox
