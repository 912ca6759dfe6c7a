// The integer syntax of the configuration.
#include <cstdio>
#include <string>

#include "config/profile.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillox::ParseInteger;
  using quillox::fuzz::Check;
  const std::string text(quillox::fuzz::Bytes(data, size));
  const std::optional<int32_t> value = ParseInteger(text);
  // Nothing may follow the last digit.
  Check(!ParseInteger(text + " "));
  if (!value) return 0;
  // What parses reads back the same from each of its written forms.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(*value));
  Check(ParseInteger(std::to_string(*value)) == value);
  Check(ParseInteger(std::string("$") + hex) == value);
  Check(ParseInteger(std::string("0x") + hex) == value);
  Check(ParseInteger("  " + std::to_string(*value)) == value);
  return 0;
}
