#include "packet/packet_reader.h"

#include "platform/text.h"
#include "platform/files.h"

namespace quillox {
namespace {

uint16_t Field(std::string_view header, size_t offset) {
  const auto byte = [&header](size_t at) {
    return at < header.size() ? static_cast<uint8_t>(header[at]) : 0;
  };
  return static_cast<uint16_t>(byte(offset) | (byte(offset + 1) << 8));
}

std::string FirstLineOfFile(const std::string& path) {
  std::string line;
  ReadFileChunks(path, [&line](std::string_view chunk) {
    const size_t length = FirstLineLength(chunk);
    line += chunk.substr(0, length);
    return length == chunk.size();
  });
  return line;
}

}  // namespace

LinkAddress AddressFromHeader(std::string_view header) {
  LinkAddress address;
  address.node = Field(header, 2);
  address.net = Field(header, 22);
  address.zone = Field(header, 48);
  address.point = Field(header, 52);
  return address;
}

size_t FirstLineLength(std::string_view text) {
  const size_t end = text.find_first_of(std::string_view("\r\n\x1a", 3));
  return end == std::string_view::npos ? text.size() : end;
}

std::string ResolvePacketName(const std::string& argument2, RunLog& log) {
  if (argument2.empty() || argument2[0] != '@') return argument2;
  const std::string packet = FirstLineOfFile(argument2.substr(1));
  log.Write(log.Text("Читаем имя пакета."));
  return packet;
}

LinkAddress ReadPacketAddress(const std::string& path, RunLog& log) {
  const std::string header = path.empty() ? std::string() : ReadFileStart(path, kHeaderRecordSize);
  log.Write(log.Text("Читаем адрес получателя пакета."));
  return AddressFromHeader(header);
}

}  // namespace quillox
