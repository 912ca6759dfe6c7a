// The filebox template expansion: eight bytes of address, then the template.
#include <string>

#include "filebox/template.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  const std::string_view bytes = fuzz::Bytes(data, size);
  uint16_t parts[4] = {};
  for (size_t i = 0; i < 8 && i < bytes.size(); ++i) {
    parts[i / 2] |= static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << (i % 2 * 8));
  }
  const std::string filebox_template(bytes.size() > 8 ? bytes.substr(8) : std::string_view());
  const std::string path = ExpandFileBoxTemplate(filebox_template, {parts[0], parts[1], parts[2], parts[3]});
  // Without an "@" nothing is replaced; with one, each of the 14 macros grows
  // the path by at most the 23 characters of "65535.65535.65535.65535".
  if (filebox_template.find('@') == std::string::npos) Check(path == filebox_template);
  Check(path.size() <= filebox_template.size() + 14 * 23);
  // A level without macros names only itself; with them, any bytes end in bounded time.
  const bool names_itself = TemplateCouldName(filebox_template, path);
  if (filebox_template.find('@') == std::string::npos) Check(names_itself);
  return 0;
}
