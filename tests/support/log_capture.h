#pragma once

#include <string>
#include <vector>

#include "log/run_log.h"
#include "tests/support/test_files.h"

namespace quillox::testing {

// A run log on a temporary file, for code that reports its steps.
class LogCapture {
 public:
  LogCapture() { log.Open(dir_ / "run.log", true); }

  // The texts written between the opening and the closing line; closes the log.
  std::vector<std::string> Texts() {
    log.Close();
    std::vector<std::string> texts = LogTexts(ReadFile(dir_ / "run.log"));
    return std::vector<std::string>(texts.begin() + 1, texts.end() - 2);
  }

  RunLog log;

 private:
  TempDir dir_;
};

}  // namespace quillox::testing
