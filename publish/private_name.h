#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillox {

// The name the archiver writes a bundle under in the filebox until it is
// published: a dot-name, which mailers never send, holding the run's process
// id and ending in the bundle's name, so that its extension stays.
std::string PrivateBundleName(std::string_view bundle_name, uint32_t pid);

// True for a name that is never a bundle: a dot-name.
bool IsPrivateBundleName(std::string_view name);

// What a private name of a run says.
struct PrivateName {
  uint32_t pid = 0;
  std::string bundle;    // the bundle's name (for an archiver's own temporary file, more)
};

// The parts of a name made by PrivateBundleName (or beginning with one, as an
// archiver's temporary file does); nothing for any other name.
std::optional<PrivateName> ParsePrivateName(std::string_view name);

// What the next run does with a private file of a run: one of a run that has
// ended goes. It is only ever a copy or a bundle never published, never the
// one holder of a packet: the bundle a run adds to stays published meanwhile.
enum class LeftoverAction { kKeep, kRemove };
LeftoverAction DecideLeftover(const PrivateName& name, uint32_t own_pid, bool owner_alive);

// The name under the next letter of the sequence (0-9, then A up to
// `highest_letter`); nothing when the name's last character is the highest
// letter or is no letter of the sequence.
std::optional<std::string> NextBundleName(std::string_view name, char highest_letter);

// The name an archiver gives the entry of a packet: the packet's path without
// its directories, as this system delimits them.
std::string_view EntryName(std::string_view path);

// True when an archive entry named `entry` (its directories, written with "/"
// or "\", left aside) holds a file named `name`; without regard to ASCII case
// where `ignore_case`.
bool SameEntryName(std::string_view entry, std::string_view name, bool ignore_case);

}  // namespace quillox
