#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "publish/zip_directory.h"

namespace quillox {

// A packet of the call as the check compares it with the bundle's entries.
struct PacketFacts {
  std::string path;  // as the call names it
  bool readable = false;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// The bundle as the archiver found it.
struct BundleBefore {
  bool existed = false;
  int64_t size = 0;
  bool zip = false;
};

struct BundleVerdict {
  enum Kind {
    kWhole,
    kNoFile,         // nothing, or no regular file, under the private name
    kNotLarger,      // no larger than before
    kUnreadableZip,  // a ZIP bundle whose directory cannot be read
    kMissingPacket,  // a packet of the call is not in it with its size and CRC-32
  };
  Kind kind = kWhole;
  std::string packet;  // for kMissingPacket: the packet's path as the call names it
};

// Whether the archiver's file is the bundle the call asked for. A ZIP bundle
// (one that was a ZIP before, or whose bytes begin as one) must hold every
// packet in its directory, by name (as EntryName gives it), size and CRC-32,
// each with its local header in place; any other file must be larger than
// before. Only the file's start and its end are read.
BundleVerdict JudgeBundle(const FileStatus& after, const ByteSource& after_file,
                          const BundleBefore& before, const std::vector<PacketFacts>& packets,
                          bool ignore_case);

// Why a bundle must not be added to: the path of the first packet whose name
// an entry of its directory already has (the archiver would replace that
// entry), or "" for a ZIP whose directory cannot be read; nothing where it may
// be added to (no entry of those names, or no ZIP at all).
std::optional<std::string> PacketHeldBy(const ByteSource& bundle,
                                        const std::vector<PacketFacts>& packets, bool ignore_case);
// PacketHeldBy for a bundle whose bytes begin as a ZIP.
std::optional<std::string> PacketHeldByZip(const ByteSource& bundle,
                                           const std::vector<PacketFacts>& packets,
                                           bool ignore_case);

// The check that JudgeBundle will make, in words, for a report.
std::string CheckText(const BundleBefore& before, size_t packet_count);

}  // namespace quillox
