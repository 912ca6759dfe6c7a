#pragma once

#include <sys/types.h>

#include <string>

#include "platform/files.h"

namespace quillox {

// What a run wants of a file at a name that another user may have put
// something at first: a filebox, a log directory or an outbound of the
// tosser's user, met by a run as root.
enum class OutsideUse {
  kRead,       // a bundle to copy or check, a flag to read: the name's own file
  kAppend,     // a log: created where missing, appended to where it is
  kCreateNew,  // a flag: made by this run, never one that was there
};

// What stands at the name: its own entry, and for a link what it leads to.
struct OutsideEntry {
  bool link = false;
  uid_t link_owner = 0;
  bool regular = false;  // the file itself, or the one a link leads to
  nlink_t links = 1;     // of that file
};

// Who asks, and where.
struct OutsidePlace {
  uid_t user = 0;  // the effective user
  // The directory belongs to the user or to root, and no one else may write it.
  bool directory_trusted = false;
};

enum class OutsideVerdict {
  kOpen,             // the entry itself
  kOpenThroughLink,  // the file the link leads to
  kRefuse,           // for the reason given beside it
};

// Whether a file that exists at the name may be used. Reading takes only the
// name's own regular file of one link. A log is appended to through a link
// only by a user who is not root and owns the link, or by one who owns a
// trusted directory and the link; through a file of more than one link only
// in a trusted directory, where no one else could have made the second link.
OutsideVerdict JudgeOutsideEntry(const OutsideEntry& entry, const OutsidePlace& place,
                                 OutsideUse use, NameRefusal* why);

// Opens the path for the use as JudgeOutsideEntry allows, without waiting and
// never inherited; a file that this call creates for a log is given to its
// directory's owner (GiveToDirectoryOwner). -1 where it cannot be opened, with
// `why` set where the rule refused it, and errno EEXIST for kCreateNew on a
// name that is taken.
int OpenOutside(const std::string& path, OutsideUse use, NameRefusal* why = nullptr);

}  // namespace quillox
