#include "archiver/output_lines.h"

namespace quillox {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A line made fit for the log: one that a log reader or a terminal showing
// it can take.
std::string SafeLine(std::string_view line, Charset charset) {
  std::string safe;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    safe.push_back(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
  if (safe.size() <= kOutputLineWidth) return safe;
  size_t width = kOutputLineWidth;
  // Back to the start of the character the cut would split.
  if (charset == Charset::kUtf8) {
    while (width > 0 && (static_cast<unsigned char>(safe[width]) & 0xC0) == 0x80) --width;
  }
  safe.resize(width);
  return safe;
}

}  // namespace

std::vector<std::string> LastOutputLines(std::string_view text, bool cut, Charset charset) {
  std::vector<std::string> lines;
  bool partial_first = false;  // lines[0] is what was left of a line whose start was dropped
  for (size_t start = 0; start < text.size();) {
    size_t end = start;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    std::string line = SafeLine(text.substr(start, end - start), charset);
    if (line.find_first_not_of(' ') != std::string::npos) {
      if (cut && start == 0) partial_first = true;
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  if (partial_first && lines.size() > 1) lines.erase(lines.begin());
  if (lines.size() > kOutputLinesLogged)
    lines.erase(lines.begin(), lines.end() - kOutputLinesLogged);
  return lines;
}

}  // namespace quillox
