#pragma once

#include <string>
#include <vector>

namespace quillox::testing {

struct ProcessResult {
  int exit_code = -1;  // 128 + N for a process ended by signal N
  std::string output;  // all it wrote on standard output
};

// Runs a program found on PATH (or by its path) in `dir` with exactly the
// environment `env` ("NAME=value" entries) and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& dir);

}  // namespace quillox::testing
