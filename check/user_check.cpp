#include "check/user_check.h"

#include <algorithm>
#include <set>

#include "filebox/template.h"
#include "platform/files.h"

namespace quillox {
namespace {

constexpr uint32_t kSticky = 01000;

std::string Octal(uint32_t mode) {
  std::string digits;
  for (int shift = 9; shift >= 0; shift -= 3)
    digits += static_cast<char>('0' + ((mode >> shift) & 7));
  return digits;
}

// A path as one word of a shell command line.
std::string ShellWord(const std::string& path) {
  const bool plain = path.find_first_not_of(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                         "0123456789/._-+:@,%") == std::string::npos;
  if (plain && !path.empty()) return path;
  std::string word = "'";
  for (char c : path) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

class UserChecker {
 public:
  UserChecker(const UserAccount& user, Ownerships& files) : user_(user), files_(files) {}

  std::vector<Diagnostic> Check(const std::vector<UserPlace>& places) {
    for (const UserPlace& place : places) {
      if (!IsAbsolutePath(place.path) || !Reach(place)) continue;
      switch (place.kind) {
        case UserPlace::kConfiguration:
          CheckConfiguration(place);
          break;
        case UserPlace::kProgram:
          CheckProgram(place);
          break;
        case UserPlace::kBoxes:
          CheckBoxes(place);
          break;
        case UserPlace::kFilebox:
          CheckFilebox(place);
          break;
        case UserPlace::kLog:
        case UserPlace::kFlag:
          CheckWrittenFile(place);
          break;
      }
    }
    return diagnostics_;
  }

 private:
  std::string Who() const { return "the tosser's user " + user_.name; }
  std::string Chown(const std::string& path) const {
    return "; mend it with: chown " + ShellWord(user_.name + ":" + user_.group) + " " +
           ShellWord(path);
  }
  static std::string Described(const std::string& path, const FileOwnership& file) {
    return path + " (" + file.owner + ", mode " + Octal(file.mode) + ")";
  }

  void Add(int line, Diagnostic::Severity severity, const std::string& text) {
    if (said_.insert(text).second) diagnostics_.push_back({line, severity, text});
  }

  // Every directory above the place must let the user through.
  bool Reach(const UserPlace& place) {
    for (size_t at = place.path.find('/'); at != std::string::npos;
         at = place.path.find('/', at + 1)) {
      const std::string dir = place.path.substr(0, at + 1);
      if (dir == place.path) break;
      const FileOwnership file = files_.Stat(dir);
      if (file.kind != FileOwnership::kDirectory) return true;  // the other checks tell of it
      if (MayAccess(user_, file, kMaySearch)) continue;
      Add(place.line, Diagnostic::kError,
          Who() + " cannot pass through " + Described(dir, file) + " to reach " + place.path +
              "; mend it with: chmod a+x " + ShellWord(dir));
      return false;
    }
    return true;
  }

  void CheckConfiguration(const UserPlace& place) {
    const FileOwnership file = files_.Stat(place.path);
    if (file.kind != FileOwnership::kFile || MayAccess(user_, file, kMayRead)) return;
    Add(place.line, Diagnostic::kError,
        Who() + " cannot read " + Described(place.path, file) +
            ": its runs take every default; mend it with: chmod a+r " + ShellWord(place.path));
  }

  void CheckProgram(const UserPlace& place) {
    const FileOwnership file = files_.Stat(place.path);
    if (file.kind != FileOwnership::kFile || MayAccess(user_, file, kMaySearch)) return;
    Add(place.line, Diagnostic::kError,
        Who() + " cannot start the archiver " + Described(place.path, file) +
            ": its runs end with exit code 255; mend it with: chmod a+x " + ShellWord(place.path));
  }

  // The directory a new filebox is made in, and every filebox already there.
  void CheckBoxes(const UserPlace& place) {
    const FileOwnership dir = files_.Stat(place.path);
    if (dir.kind == FileOwnership::kAbsent) {
      CanMakeMissingLevels(place, place.path,
                           "a run as " + user_.name + " cannot make a link's new filebox");
      return;
    }
    if (dir.kind != FileOwnership::kDirectory) return;
    CanMakeIn(place, place.path, dir,
              "a run as " + user_.name + " cannot make a link's new filebox");
    std::vector<std::string> names = files_.Entries(place.path);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string box = place.path + name;
      if (!TemplateCouldName(place.level, name)) continue;
      if (files_.Stat(box).kind == FileOwnership::kDirectory) CheckBox(place.line, box);
    }
  }

  void CheckFilebox(const UserPlace& place) {
    if (files_.Stat(place.path).kind == FileOwnership::kDirectory) {
      CheckBox(place.line, place.path);
      return;
    }
    const std::string parent = DirectoryPart(place.path);
    const FileOwnership dir = files_.Stat(parent);
    const std::string consequence =
        "a run as " + user_.name + " cannot make the filebox " + place.path;
    if (dir.kind == FileOwnership::kAbsent) CanMakeMissingLevels(place, parent, consequence);
    if (dir.kind != FileOwnership::kDirectory) return;
    CanMakeIn(place, parent, dir, consequence);
  }

  // The levels from `missing` down are made, by the run or the archiver, in
  // the nearest directory above that exists: only where the user may write.
  void CanMakeMissingLevels(const UserPlace& place, const std::string& missing,
                            const std::string& consequence) {
    std::string above = missing;
    for (;;) {
      while (above.size() > 1 && above.back() == '/') above.pop_back();
      above = DirectoryPart(above);
      if (above.empty()) return;
      const FileOwnership dir = files_.Stat(above);
      if (dir.kind == FileOwnership::kAbsent) continue;
      if (dir.kind != FileOwnership::kDirectory) return;
      CanMakeIn(place, above, dir,
                consequence + ", nor can any archiver make the missing " + missing + " there");
      return;
    }
  }

  void CanMakeIn(const UserPlace& place, const std::string& path, const FileOwnership& dir,
                 const std::string& consequence) {
    if (MayAccess(user_, dir, kMayWrite | kMaySearch)) return;
    Add(place.line,
        place.kind == UserPlace::kBoxes || place.kind == UserPlace::kFilebox ? Diagnostic::kError
                                                                             : Diagnostic::kWarning,
        Who() + " cannot create files in " + Described(path, dir) + ": " + consequence +
            Chown(path));
  }

  void CheckBox(int line, const std::string& path) {
    const std::string box = path.back() == '/' ? path : path + "/";
    const FileOwnership dir = files_.Stat(box);
    if (!MayAccess(user_, dir, kMayRead | kMayWrite | kMaySearch)) {
      Add(line, Diagnostic::kError,
          Who() + " cannot write the filebox " + Described(box, dir) + ": the archiver as " +
              user_.name +
              " cannot add a bundle there, and the tosser keeps "
              "the packets" +
              Chown(box));
      if (!MayAccess(user_, dir, kMaySearch)) return;
    }
    // A bundle is copied, the copy added to and put in its place: the run
    // and the mailer need to read the file, and the directory's rights to
    // remove and rename it; who owns the file matters only in a sticky box.
    const bool box_writable = MayAccess(user_, dir, kMayWrite | kMaySearch);
    std::vector<std::string> names = files_.Entries(box);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const std::string path_in_box = box + name;
      const FileOwnership file = files_.Stat(path_in_box);
      if (file.kind != FileOwnership::kFile) continue;
      const bool readable = MayAccess(user_, file, kMayRead);
      // Where the box cannot be written, it was told of itself.
      const bool removable = !box_writable || MayRemove(user_, dir, file);
      if (readable && removable) continue;
      const std::string what = !readable && !removable ? "read or remove "
                               : !readable             ? "read "
                                                       : "remove or rename ";
      const std::string why =
          !readable
              ? "the run as " + user_.name + " cannot copy it to add to it, nor the mailer send it"
              : "the run as " + user_.name +
                    " cannot put a copy in its place, nor can the purge or the mailer delete it";
      Add(line, Diagnostic::kError,
          Who() + " cannot " + what + Described(path_in_box, file) + ": " + why +
              Chown(path_in_box));
    }
  }

  void CheckWrittenFile(const UserPlace& place) {
    const bool log = place.kind == UserPlace::kLog;
    const std::string consequence =
        log ? "a run as " + user_.name + " writes no log"
            : "a run as " + user_.name + " cannot write the flag, and the mailer is never told";
    const FileOwnership file = files_.Stat(place.path);
    if (file.kind == FileOwnership::kFile) {
      if (MayAccess(user_, file, kMayWrite)) return;
      Add(place.line, Diagnostic::kWarning,
          Who() + " cannot write " + Described(place.path, file) + ": " + consequence +
              Chown(place.path));
      return;
    }
    if (file.kind != FileOwnership::kAbsent) return;
    const std::string parent = DirectoryPart(place.path);
    const FileOwnership dir = files_.Stat(parent);
    if (dir.kind != FileOwnership::kDirectory) return;
    CanMakeIn(place, parent, dir, consequence);
  }

  const UserAccount& user_;
  Ownerships& files_;
  std::vector<Diagnostic> diagnostics_;
  std::set<std::string> said_;
};

}  // namespace

bool MayAccess(const UserAccount& user, const FileOwnership& file, int wanted) {
  if (user.uid == 0) {
    const bool executable = file.kind == FileOwnership::kDirectory || (file.mode & 0111) != 0;
    return (wanted & kMaySearch) == 0 || executable;
  }
  int granted = static_cast<int>(file.mode) & 7;
  if (file.uid == user.uid) {
    granted = static_cast<int>(file.mode >> 6) & 7;
  } else if (std::find(user.groups.begin(), user.groups.end(), file.gid) != user.groups.end() ||
             file.gid == user.gid) {
    granted = static_cast<int>(file.mode >> 3) & 7;
  }
  return (granted & wanted) == wanted;
}

bool MayRemove(const UserAccount& user, const FileOwnership& dir, const FileOwnership& file) {
  if (!MayAccess(user, dir, kMayWrite | kMaySearch)) return false;
  if ((dir.mode & kSticky) == 0 || user.uid == 0) return true;
  return file.uid == user.uid || dir.uid == user.uid;
}

std::vector<Diagnostic> CheckAsUser(const UserAccount& user, const std::vector<UserPlace>& places,
                                    Ownerships& files) {
  return UserChecker(user, files).Check(places);
}

}  // namespace quillox
