// The packet header and the list file: the same bytes read as either, from a
// file as the run reads them and as bytes, which must agree.
#include <string>

#include "fuzz/fuzz_input.h"
#include "log/run_log.h"
#include "packet/packet_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  static fuzz::InputFile file("packet");
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::string& path = file.Write(bytes);
  RunLog log;  // never opened

  const LinkAddress from_bytes = AddressFromHeader(bytes);
  const LinkAddress from_file = ReadPacketAddress(path, log);
  Check(AddressText(from_bytes) == AddressText(from_file));

  const size_t length = FirstLineLength(bytes);
  Check(length <= bytes.size());
  const std::string packet = ResolvePacketName("@" + path, log);
  Check(packet == bytes.substr(0, length));
  Check(packet.find_first_of(std::string_view("\r\n\x1a", 3)) == std::string::npos);
  return 0;
}
