#include "publish/bundle_check.h"

#include <algorithm>
#include <unordered_map>

#include "publish/private_name.h"

namespace quillox {
namespace {

// The packets of a call by the name of their entry, each with its index in the call.
class PacketsByName {
 public:
  PacketsByName(const std::vector<PacketFacts>& packets, bool ignore_case)
      : ignore_case_(ignore_case) {
    for (size_t i = 0; i < packets.size(); ++i) {
      by_name_[EntryKey(EntryName(packets[i].path), ignore_case)].push_back(i);
    }
  }
  // The indexes of the packets that an entry of this name would hold.
  const std::vector<size_t>* Find(std::string_view entry_name) const {
    const auto found = by_name_.find(EntryKey(entry_name, ignore_case_));
    return found == by_name_.end() ? nullptr : &found->second;
  }

 private:
  bool ignore_case_;
  std::unordered_map<std::string, std::vector<size_t>> by_name_;
};

}  // namespace

BundleVerdict JudgeBundle(const FileStatus& after, const ByteSource& after_file,
                          const BundleBefore& before, const std::vector<PacketFacts>& packets,
                          bool ignore_case) {
  if (after.kind != FileStatus::kRegular) return {BundleVerdict::kNoFile, ""};
  if (!before.zip && !LooksLikeZip(after_file)) {
    if (after.size <= before.size) return {BundleVerdict::kNotLarger, ""};
    return {};
  }
  const PacketsByName by_name(packets, ignore_case);
  std::vector<std::optional<ZipEntry>> found(packets.size());
  uint64_t directory_offset = 0;
  const auto consider = [&](const ZipEntry& entry) {
    const std::vector<size_t>* candidates = by_name.Find(entry.name);
    if (!candidates) return;
    for (const size_t i : *candidates) {
      const PacketFacts& packet = packets[i];
      if (!found[i] && packet.readable && entry.size == packet.size && entry.crc == packet.crc) {
        found[i] = entry;
      }
    }
  };
  if (!ReadZipDirectory(after_file, consider, &directory_offset)) {
    return {BundleVerdict::kUnreadableZip, ""};
  }
  for (size_t i = 0; i < packets.size(); ++i) {
    if (!found[i]) return {BundleVerdict::kMissingPacket, packets[i].path};
  }
  for (const std::optional<ZipEntry>& entry : found) {
    if (!LocalHeaderFits(after_file, *entry, directory_offset)) {
      return {BundleVerdict::kUnreadableZip, ""};
    }
  }
  return {};
}

std::optional<std::string> PacketHeldBy(const ByteSource& bundle,
                                        const std::vector<PacketFacts>& packets, bool ignore_case) {
  if (!LooksLikeZip(bundle)) return std::nullopt;
  return PacketHeldByZip(bundle, packets, ignore_case);
}

std::optional<std::string> PacketHeldByZip(const ByteSource& bundle,
                                           const std::vector<PacketFacts>& packets,
                                           bool ignore_case) {
  const PacketsByName by_name(packets, ignore_case);
  size_t first = packets.size();
  const auto consider = [&](const ZipEntry& entry) {
    if (const std::vector<size_t>* candidates = by_name.Find(entry.name)) {
      first = std::min(first, candidates->front());
    }
  };
  if (!ReadZipDirectory(bundle, consider)) return std::string();
  if (first == packets.size()) return std::nullopt;
  return packets[first].path;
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
