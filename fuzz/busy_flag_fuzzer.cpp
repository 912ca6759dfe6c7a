// A busy flag's contents, as any program may have written them: read from a
// file as the run reads them, bounded, and as bytes, which must agree.
#include <string>

#include "busy/busy_flag.h"
#include "busy/busy_lock.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  static fuzz::InputFile file("01cf0034.bsy");
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::optional<uint32_t> pid = ParseBusyFlag(bytes);
  if (pid) Check(*pid != 0 && ParseBusyFlag(BusyFlagText(*pid)) == pid);
  const BusyFlagFacts facts = ReadBusyFlagFacts(file.Write(bytes));
  Check(facts.pid == ParseBusyFlag(bytes.substr(0, kBusyFlagReadLimit)));
  Check(facts.empty == bytes.empty());
  return 0;
}
