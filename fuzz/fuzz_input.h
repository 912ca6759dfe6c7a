#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace quillox::fuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A broken promise of the code under test: libFuzzer reports it as a crash.
inline void Check(bool holds) {
  if (!holds) std::abort();
}

// A file of this process's own, rewritten for every input, for the readers
// that take a path; its directory goes when the process ends.
class InputFile {
 public:
  explicit InputFile(const char* name)
      : dir_(std::filesystem::temp_directory_path() / ("quillox-fuzz-" + std::to_string(getpid()))),
        path_((dir_ / name).string()) {
    std::filesystem::create_directories(dir_);
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::string& Write(std::string_view bytes) {
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    return path_;
  }

 private:
  std::filesystem::path dir_;
  std::string path_;
};

}  // namespace quillox::fuzz
