#include "archiver/output_lines.h"

namespace quillox {
namespace {

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// The length of the well-formed UTF-8 character at the start of `text`; 0
// for a byte that begins none.
size_t Utf8CharacterLength(std::string_view text) {
  const auto byte = [&text](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;  // the least and the most the second byte may be
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (lead == 0xE0) low = 0xA0;   // no overlong form
  if (lead == 0xED) high = 0x9F;  // no surrogate
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// A line made fit for the log: one that a log reader or a terminal showing
// it can take.
std::string SafeLine(std::string_view line, Charset charset) {
  std::string safe;
  for (size_t at = 0; at < line.size();) {
    const auto byte = static_cast<unsigned char>(line[at]);
    if (byte < 0x20 || byte == 0x7F) {
      safe.push_back('?');
      ++at;
      continue;
    }
    if (charset == Charset::kUtf8 && byte >= 0x80) {
      // A byte of another character set is no text in a UTF-8 log.
      const size_t length = Utf8CharacterLength(line.substr(at));
      safe.append(length == 0 ? std::string_view("?") : line.substr(at, length));
      at += length == 0 ? 1 : length;
      continue;
    }
    safe.push_back(line[at]);
    ++at;
  }
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
  if (safe.size() <= kOutputLineWidth) return safe;
  size_t width = kOutputLineWidth;
  // Back to the start of the character the cut would split.
  if (charset == Charset::kUtf8) {
    while (width > 0 && (static_cast<unsigned char>(safe[width]) & 0xC0) == 0x80) --width;
  }
  safe.resize(width);
  while (!safe.empty() && safe.back() == ' ') safe.pop_back();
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
