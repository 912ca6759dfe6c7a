#pragma once

#include <string>

namespace quillox {

// A run as root (a sysop trying things by hand) must not leave the tosser's
// own user a filebox, a log or a flag that it cannot write: what such a run
// creates gets the owner and group of the directory it was created in.
// Nothing happens unless the effective user is root. False when ownership
// could not be given.
bool GiveToDirectoryOwner(int fd, const std::string& path);
// The same for a directory just created at `path`, which is opened without
// following a link, so that nothing put in its place is handed over.
bool GiveToDirectoryOwner(const std::string& path);

// The directory that a path's last component is in: "." for a bare name, "/"
// for one at the root.
std::string ContainingDirectory(const std::string& path);

}  // namespace quillox
