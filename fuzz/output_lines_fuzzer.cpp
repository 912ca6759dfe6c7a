// The archiver's last lines of output, from any bytes: what reaches the run
// log is bounded, free of control bytes, and UTF-8 in a UTF-8 log.
#include <string>

#include "archiver/output_lines.h"
#include "fuzz/fuzz_input.h"

namespace {

bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (at + length > text.size()) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  const std::string_view bytes = fuzz::Bytes(data, size);
  for (const Charset charset : {Charset::kCp866, Charset::kUtf8}) {
    for (const bool cut : {false, true}) {
      const std::vector<std::string> lines = LastOutputLines(bytes, cut, charset);
      Check(lines.size() <= kOutputLinesLogged);
      for (const std::string& line : lines) {
        Check(!line.empty() && line.size() <= kOutputLineWidth);
        Check(line.back() != ' ');
        for (const char c : line) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        if (charset == Charset::kUtf8) Check(IsUtf8(line));
      }
    }
  }
  return 0;
}
