#pragma once

#include <string>
#include <string_view>

namespace quillox {

// The longest name, in bytes, that a directory entry may have on the file
// systems a filebox lives on (ext4, NTFS, FAT with long names).
inline constexpr size_t kMaxNameLength = 255;

// Why a POSIX system refuses to create an entry named `component`; empty when
// it does not.
std::string PosixRefusedName(std::string_view component);

// Why Windows refuses to create an entry named `component`: too long, or a
// device's name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9) in any case,
// alone or before an extension; empty when it does not.
std::string WindowsRefusedName(std::string_view component);

}  // namespace quillox
