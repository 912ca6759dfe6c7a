#include "platform/posix/outside_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/ownership.h"

namespace quillox {
namespace {

// Every file is opened without waiting (a FIFO or a device must not stall the
// run) and is never inherited by the archiver.
constexpr int kOpenFlags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;

bool DirectoryTrusted(const std::string& path, uid_t user) {
  struct stat st;
  if (stat(ContainingDirectory(path).c_str(), &st) != 0) return false;
  return (st.st_uid == user || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int Refused(NameRefusal reason, NameRefusal* why) {
  if (why) *why = reason;
  errno = reason == NameRefusal::kLink ? ELOOP : EPERM;
  return -1;
}

// The file at `path`, which lstat found as `entry`, opened for the use where
// the rule allows it.
int OpenExisting(const std::string& path, const struct stat& entry, OutsideUse use,
                 NameRefusal* why) {
  OutsideEntry facts;
  facts.link = S_ISLNK(entry.st_mode);
  facts.link_owner = entry.st_uid;
  struct stat target = entry;
  if (facts.link && stat(path.c_str(), &target) != 0) {
    // A link to nowhere: opening it to append would create its target.
    facts.regular = false;
  } else {
    facts.regular = S_ISREG(target.st_mode);
    facts.links = target.st_nlink;
  }
  OutsidePlace place;
  // Only a link or a file of more than one link asks whose the run is.
  if (facts.link || facts.links > 1) {
    place.user = geteuid();
    place.directory_trusted = DirectoryTrusted(path, place.user);
  }
  NameRefusal reason = NameRefusal::kNone;
  const OutsideVerdict verdict = JudgeOutsideEntry(facts, place, use, &reason);
  if (verdict == OutsideVerdict::kRefuse) return Refused(reason, why);
  const int access = use == OutsideUse::kRead ? O_RDONLY : O_WRONLY | O_APPEND;
  const int follow = verdict == OutsideVerdict::kOpenThroughLink ? 0 : O_NOFOLLOW;
  const int fd = open(path.c_str(), access | follow | kOpenFlags);
  if (fd < 0) return errno == ELOOP ? Refused(NameRefusal::kLink, why) : -1;
  // What was judged must be what was opened: the name may have changed between.
  struct stat opened;
  if (fstat(fd, &opened) != 0 || opened.st_dev != target.st_dev || opened.st_ino != target.st_ino ||
      (use == OutsideUse::kRead && opened.st_nlink != 1)) {
    close(fd);
    return Refused(NameRefusal::kChanged, why);
  }
  return fd;
}

}  // namespace

OutsideVerdict JudgeOutsideEntry(const OutsideEntry& entry, const OutsidePlace& place,
                                 OutsideUse use, NameRefusal* why) {
  const auto refuse = [why](NameRefusal reason) {
    if (why) *why = reason;
    return OutsideVerdict::kRefuse;
  };
  if (use == OutsideUse::kCreateNew) return refuse(NameRefusal::kExists);
  if (use == OutsideUse::kRead) {
    if (entry.link) return refuse(NameRefusal::kLink);
    if (!entry.regular) return refuse(NameRefusal::kNotAFile);
    if (entry.links > 1) return refuse(NameRefusal::kHardLinked);
    return OutsideVerdict::kOpen;
  }
  if (entry.link) {
    const bool own_link = entry.link_owner == place.user;
    if (!own_link || (place.user == 0 && !place.directory_trusted))
      return refuse(NameRefusal::kLink);
    if (!entry.regular) return refuse(NameRefusal::kNotAFile);
  }
  // A FIFO or a device as a log was always written to, without waiting.
  if (entry.regular && entry.links > 1 && !place.directory_trusted) {
    return refuse(NameRefusal::kHardLinked);
  }
  return entry.link ? OutsideVerdict::kOpenThroughLink : OutsideVerdict::kOpen;
}

int OpenOutside(const std::string& path, OutsideUse use, NameRefusal* why) {
  if (why) *why = NameRefusal::kNone;
  const int create = O_CREAT | O_EXCL | O_NOFOLLOW | kOpenFlags;
  if (use == OutsideUse::kCreateNew) return open(path.c_str(), O_RDWR | create, 0666);
  // Two tries cover a file that another run creates or removes in between.
  for (int tries = 0; tries < 2; ++tries) {
    struct stat entry;
    if (lstat(path.c_str(), &entry) == 0) return OpenExisting(path, entry, use, why);
    if (errno != ENOENT || use == OutsideUse::kRead) return -1;
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | create, 0666);
    if (fd >= 0) {
      GiveToDirectoryOwner(fd, path);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace quillox
