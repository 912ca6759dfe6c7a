// A filebox template read backwards: the template up to the first line feed,
// then the directory path to read an address from.
#include <string>

#include "check/queue.h"
#include "filebox/template.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  const std::string_view bytes = fuzz::Bytes(data, size);
  const size_t end = bytes.find('\n');
  const std::string filebox_template(bytes.substr(0, end));
  const std::string path(end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1));
  const FileBoxPattern pattern(filebox_template);
  // An address read back is one whose filebox is the path.
  if (const std::optional<LinkAddress> address = pattern.AddressOf(path)) {
    std::string expanded = ExpandFileBoxTemplate(filebox_template, *address);
    while (!expanded.empty() && expanded.back() == '/') expanded.pop_back();
    Check(expanded == path);
  }
  return 0;
}
