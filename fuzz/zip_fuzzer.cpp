// The ZIP central directory as the check and the letter walk read it from a
// bundle: any bytes, read without a crash or a read past them, and what is
// read holds to the bytes' own bounds.
#include <string>

#include "fuzz/fuzz_input.h"
#include "publish/bundle_check.h"
#include "publish/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using quillox::fuzz::Check;
  const std::string_view bytes = fuzz::Bytes(data, size);
  const std::optional<std::vector<ZipEntry>> entries = ReadZipDirectory(bytes);
  if (entries) {
    Check(entries->size() * 46 + 22 <= size);
    size_t names = 0;
    for (const ZipEntry& entry : *entries) names += entry.name.size();
    Check(names <= size);
  }
  // A packet of each entry's name, size and CRC-32 is found; the first one's
  // name alone makes the bundle one that must not be added to.
  std::vector<PacketFacts> packets;
  for (const ZipEntry& entry : entries.value_or(std::vector<ZipEntry>())) {
    packets.push_back({entry.name.substr(entry.name.find_last_of("/\\") + 1), true, entry.size, entry.crc});
  }
  const MemoryBytes file(bytes);
  const bool directory_sound = ReadZipDirectory(file, nullptr);
  const FileStatus status{FileStatus::kRegular, static_cast<int64_t>(size)};
  const BundleVerdict verdict = JudgeBundle(status, file, {true, 0, true}, packets, false);
  if (entries) Check(verdict.kind == BundleVerdict::kWhole);
  if (!directory_sound) Check(verdict.kind == BundleVerdict::kUnreadableZip);
  const std::optional<std::string> held = PacketHeldBy(file, packets, true);
  if (!packets.empty() && LooksLikeZip(bytes)) Check(held.has_value());
  // Read in memory or from the end of a file, a directory is the same.
  if (!directory_sound) Check(!entries);
  return 0;
}
