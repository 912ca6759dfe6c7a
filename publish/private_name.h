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

// The name a published bundle waits under while a run adds to a copy of it.
std::string ClaimedBundleName(std::string_view bundle_name, uint32_t pid);

// True for a name that is never a bundle: a dot-name.
bool IsPrivateBundleName(std::string_view name);

// What a private name of a run says.
struct PrivateName {
  uint32_t pid = 0;
  bool claimed = false;  // a published bundle taken aside, not the archiver's copy
  std::string bundle;    // the bundle's name (for an archiver's own temporary file, more)
};

// The parts of a name made by PrivateBundleName or ClaimedBundleName (or
// beginning with one, as an archiver's temporary file does); nothing for any
// other name.
std::optional<PrivateName> ParsePrivateName(std::string_view name);

// What the next run does with a private file of a run that has ended: a
// bundle taken aside goes back under its name (the run may have died before
// its copy was whole), anything else goes.
enum class LeftoverAction { kKeep, kRestore, kRemove };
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
