#pragma once

#include <string>
#include <vector>

#include "check/config_check.h"
#include "platform/users.h"

namespace quillox {

// The mode bits asked for: read, write, and search (a directory) or execute (a file).
enum AccessWanted { kMayRead = 4, kMayWrite = 2, kMaySearch = 1 };

// Whether the user may do all of `wanted` to the file, by its owner, group and
// mode bits. Root may read and write anything, and search or execute where any
// execute bit is set (a directory always).
bool MayAccess(const UserAccount& user, const FileOwnership& file, int wanted);

// Whether the user may delete `file` from the directory `dir`: write and
// search on the directory, and in a sticky one, owning the file or the directory.
bool MayRemove(const UserAccount& user, const FileOwnership& dir, const FileOwnership& file);

// A place the run meets, and what it does there.
struct UserPlace {
  enum Kind {
    kConfiguration,  // read
    kProgram,        // started
    kBoxes,          // a directory the run makes fileboxes in: each directory in it is one
    kFilebox,        // a filebox, made by the run when missing
    kLog,            // appended to, created when missing
    kFlag,           // written anew
  };
  Kind kind;
  int line;  // of the setting that names it; 0 for a built-in default
  std::string path;
  std::string level;  // kBoxes: the template's last level, which names the boxes
};

// What stands in the way of the user at each place and at the files already
// there, each with the command that mends it. In the order of the places.
std::vector<Diagnostic> CheckAsUser(const UserAccount& user, const std::vector<UserPlace>& places,
                                    Ownerships& files);

}  // namespace quillox
