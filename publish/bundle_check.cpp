#include "publish/bundle_check.h"

#include "publish/private_name.h"

namespace quillox {

BundleVerdict JudgeBundle(const FileStatus& after, std::string_view after_bytes,
                          const BundleBefore& before, const std::vector<PacketFacts>& packets,
                          bool ignore_case) {
  if (after.kind != FileStatus::kRegular) return {BundleVerdict::kNoFile, ""};
  if (!before.zip && !LooksLikeZip(after_bytes)) {
    if (after.size <= before.size) return {BundleVerdict::kNotLarger, ""};
    return {};
  }
  const std::optional<std::vector<ZipEntry>> entries = ReadZipDirectory(after_bytes);
  if (!entries) return {BundleVerdict::kUnreadableZip, ""};
  for (const PacketFacts& packet : packets) {
    bool found = false;
    for (const ZipEntry& entry : *entries) {
      found = packet.readable && entry.size == packet.size && entry.crc == packet.crc &&
              SameEntryName(entry.name, EntryName(packet.path), ignore_case);
      if (found) break;
    }
    if (!found) return {BundleVerdict::kMissingPacket, packet.path};
  }
  return {};
}

std::optional<std::string> PacketHeldBy(std::string_view bundle_bytes,
                                        const std::vector<PacketFacts>& packets, bool ignore_case) {
  if (!LooksLikeZip(bundle_bytes)) return std::nullopt;
  const std::optional<std::vector<ZipEntry>> entries = ReadZipDirectory(bundle_bytes);
  if (!entries) return std::string();
  for (const PacketFacts& packet : packets) {
    for (const ZipEntry& entry : *entries) {
      if (SameEntryName(entry.name, EntryName(packet.path), ignore_case)) return packet.path;
    }
  }
  return std::nullopt;
}

std::string CheckText(const BundleBefore& before, size_t packet_count) {
  const std::string packets =
      packet_count == 1 ? "the packet" : "each of the " + std::to_string(packet_count) + " packets";
  const std::string zip =
      "as a ZIP bundle, " + packets + " in its directory with its size and CRC-32";
  if (before.zip) return zip;
  return zip + "; as any other, a file larger than " + std::to_string(before.size) + " bytes";
}

}  // namespace quillox
