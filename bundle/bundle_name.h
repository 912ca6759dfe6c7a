#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "packet/link_address.h"
#include "platform/files.h"
#include "platform/local_time.h"

namespace quillox {

// Eight upper-case hexadecimal digits: the day of the year in three and the
// address code (from the node and the point) in five.
std::string BundleBaseName(const LocalTime& date, const LinkAddress& address);

// True when a bundle of `size` bytes is beyond 95 % of `arc_size` kilobytes.
bool IsBundleFull(int64_t size, int32_t arc_size);

// The highest extension letter for an "ARCextension" value: its last
// character, "Z" for an empty value.
char HighestLetter(const std::string& arc_extension);

// What the extension letter depends on.
struct ExtensionRule {
  int32_t arc_size = -1;     // -1 keeps the caller's extension
  char highest_letter = 'Z'; // the last letter that a bundle may take
  bool may_add = true;       // false: no existing bundle of the link may be touched
};

// Why the bundle at a path must not be added to (a packet of the call that it
// already holds, by path; "" for a directory that cannot be read); nothing
// where it may.
using HeldPacket = std::function<std::optional<std::string>(const std::string& path)>;

// A name the extension walk looked at, for a report.
struct LetterLook {
  std::string extension;
  FileStatus status;
  bool full = false;  // a new letter begins after it
  std::optional<std::string> held;  // why it may not be added to
};

// The bundle's extension: the caller's own for ARCsize -1; otherwise its first
// three characters and a letter from "0" up to the highest letter (":" to "@"
// never), moving on to the next letter once the bundle under the last letter
// present in the filebox is full. A name held by anything but a regular file
// of one link (a directory, a link, a FIFO) counts as a full bundle, and so
// does one that `held` refuses, or any where the rule may not add: then the
// name is the first free one from the caller's extension on, for ARCsize -1
// as well. Nothing where no name is left that the run may write: the last
// letter, or the caller's extension that cannot move on, is taken so.
// `looked`, when given, learns each name looked at.
std::optional<std::string> ChooseBundleExtension(
    FileSystem& file_system, const std::string& filebox_path, const std::string& base_name,
    const std::string& extension, const ExtensionRule& rule,
    std::vector<LetterLook>* looked = nullptr, const HeldPacket& held = nullptr);

// The bundle file name: the base name for today and the chosen extension;
// nothing where no name is left.
std::optional<std::string> MakeBundleName(FileSystem& file_system, const LinkAddress& address,
                                          const std::string& filebox_path,
                                          const std::string& extension, const ExtensionRule& rule,
                                          std::vector<LetterLook>* looked = nullptr,
                                          const HeldPacket& held = nullptr);

}  // namespace quillox
