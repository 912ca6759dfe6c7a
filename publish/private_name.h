#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillox {

// The directory a run builds its bundle in, in the filebox, until it is
// published: a dot-name, which mailers never send and no run takes for a
// bundle, holding the run's process id and `random`, a part that no other
// user can foretell, so that nobody can have put anything there first. The
// bundle inside has its own name.
std::string PrivateDirectoryName(uint32_t pid, std::string_view random);

// How many characters of randomness a private directory's name holds.
inline constexpr size_t kPrivateNameRandom = 12;

// True for a name that is never a bundle: a dot-name.
bool IsPrivateBundleName(std::string_view name);

// What a private name of a run says.
struct PrivateName {
  uint32_t pid = 0;
  // What follows the process id: the random part of a private directory; in
  // a file that an older version left, the bundle's name.
  std::string rest;
};

// The parts of a name made by PrivateDirectoryName (or of the private file
// an older version wrote, ".quillox-PID.BUNDLE", and its archiver's temporary
// files); nothing for any other name.
std::optional<PrivateName> ParsePrivateName(std::string_view name);

// What the next run does with a private directory (or file) of a run: one of
// a run that has ended goes. It only ever holds a copy or a bundle never
// published, never the one holder of a packet: the bundle a run adds to stays
// published meanwhile.
enum class LeftoverAction { kKeep, kRemove };
LeftoverAction DecideLeftover(const PrivateName& name, uint32_t own_pid, bool owner_alive);

// The name under the next letter of the sequence (0-9, then A up to
// `highest_letter`); nothing when the name's last character is the highest
// letter or is no letter of the sequence.
std::optional<std::string> NextBundleName(std::string_view name, char highest_letter);

// The name an archiver gives the entry of a packet: the packet's path without
// its directories, as this system delimits them.
std::string_view EntryName(std::string_view path);

// What an archive entry named `entry` is told by: its name without its
// directories (written with "/" or "\"), in ASCII upper case where
// `ignore_case`. Two entries hold files of one name when these are equal.
std::string EntryKey(std::string_view entry, bool ignore_case);

}  // namespace quillox
