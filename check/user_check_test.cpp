#include "check/user_check.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/process.h"

namespace quillox {
namespace {

const UserAccount kFtn{"ftn", 1001, 1001, "ftn", {1001, 10}};
const UserAccount kRoot{"root", 0, 0, "root", {0}};

FileOwnership File(uint32_t uid, uint32_t gid, uint32_t mode) {
  return {FileOwnership::kFile, uid, gid, mode, std::to_string(uid) + ":" + std::to_string(gid)};
}
FileOwnership Dir(uint32_t uid, uint32_t gid, uint32_t mode) {
  FileOwnership dir = File(uid, gid, mode);
  dir.kind = FileOwnership::kDirectory;
  return dir;
}

TEST(MayAccess, ReadsTheBitsOfOwnerGroupOrOthers) {
  const struct {
    const char* what;
    UserAccount user;
    FileOwnership file;
    int wanted;
    bool want;
  } kCases[] = {
      {"owner may write", kFtn, File(1001, 0, 0644), kMayRead | kMayWrite, true},
      {"owner bits rule, though others may", kFtn, File(1001, 0, 0077), kMayRead, false},
      {"a group it is in", kFtn, File(0, 10, 0664), kMayWrite, true},
      {"its primary group", kFtn, File(0, 1001, 0660), kMayWrite, true},
      {"group bits rule, though others may", kFtn, File(0, 10, 0607), kMayWrite, false},
      {"others", kFtn, File(0, 0, 0644), kMayRead, true},
      {"others may not write", kFtn, File(0, 0, 0644), kMayWrite, false},
      {"a root-owned box", kFtn, Dir(0, 0, 0755), kMayWrite | kMaySearch, false},
      {"a shared box", kFtn, Dir(0, 0, 0777), kMayWrite | kMaySearch, true},
      {"no search", kFtn, Dir(0, 0, 0776), kMaySearch, false},
      {"root writes anything", kRoot, File(1001, 1001, 0), kMayRead | kMayWrite, true},
      {"root searches any directory", kRoot, Dir(1001, 1001, 0), kMaySearch, true},
      {"root runs no file without an x bit", kRoot, File(0, 0, 0644), kMaySearch, false},
      {"root runs a file with any x bit", kRoot, File(1001, 0, 0001), kMaySearch, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, MayAccess(c.user, c.file, c.wanted));
  }
}

TEST(MayRemove, NeedsTheDirectoryAndInAStickyOneTheOwner) {
  const struct {
    const char* what;
    FileOwnership dir;
    FileOwnership file;
    bool want;
  } kCases[] = {
      {"its own directory", Dir(1001, 1001, 0755), File(0, 0, 0444), true},
      {"a directory it cannot write", Dir(0, 0, 0755), File(1001, 1001, 0644), false},
      {"sticky, its own file", Dir(0, 0, 01777), File(1001, 1001, 0644), true},
      {"sticky, another's file", Dir(0, 0, 01777), File(0, 0, 0666), false},
      {"sticky, its own directory", Dir(1001, 0, 01777), File(0, 0, 0644), true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.want, MayRemove(kFtn, c.dir, c.file));
  }
}

// A file tree by path, directories ending in "/".
class FakeOwnerships : public Ownerships {
 public:
  explicit FakeOwnerships(std::map<std::string, FileOwnership> tree) : tree_(std::move(tree)) {}
  FileOwnership Stat(const std::string& path) override {
    for (const std::string& key : {path, path + "/"}) {
      const auto found = tree_.find(key);
      if (found != tree_.end()) return found->second;
    }
    return {};
  }
  std::vector<std::string> Entries(const std::string& dir) override {
    std::vector<std::string> names;
    for (const auto& [path, file] : tree_) {
      if (path.size() <= dir.size() || path.compare(0, dir.size(), dir) != 0) continue;
      std::string name = path.substr(dir.size());
      if (!name.empty() && name.back() == '/') name.pop_back();
      if (name.find('/') == std::string::npos) names.push_back(name);
    }
    return names;
  }

 private:
  std::map<std::string, FileOwnership> tree_;
};

TEST(CheckAsUser, NamesWhatTheUserCannotUseAndTheCommandThatMendsIt) {
  if (!testing::kPosix) GTEST_SKIP() << "--user is for POSIX paths and modes";
  FakeOwnerships files({
      {"/", Dir(0, 0, 0755)},
      {"/etc/", Dir(0, 0, 0755)},
      {"/etc/Quillox.cfg", File(0, 0, 0600)},
      {"/usr/", Dir(0, 0, 0755)},
      {"/usr/bin/", Dir(0, 0, 0755)},
      {"/usr/bin/7zz", File(0, 0, 0755)},
      {"/usr/bin/zip", File(0, 0, 0644)},
      {"/root/", Dir(0, 0, 0700)},
      {"/root/box/", Dir(1001, 1001, 0755)},
      {"/spool/", Dir(0, 0, 0755)},
      {"/spool/boxes/", Dir(0, 0, 0755)},
      {"/spool/boxes/2.463.52.0/", Dir(1001, 1001, 0755)},
      // A bundle a run as root made: the run and the mailer need only read it.
      {"/spool/boxes/2.463.52.0/1241FFCC.WE0", File(0, 0, 0644)},
      {"/spool/boxes/2.463.52.0/1231FFCC.TU0", File(1001, 1001, 0644)},
      {"/spool/boxes/2.463.52.0/1221FFCC.MO0", File(0, 0, 0600)},
      {"/spool/boxes/2.463.53.0/", Dir(0, 0, 0755)},
      {"/spool/boxes/2.463.53.0/1241FFCF.WE0", File(0, 0, 0644)},
      {"/spool/boxes/2.463.54.0/", Dir(0, 10, 0775)},
      {"/spool/boxes/2.463.54.0/1241FFCD.WE0", File(0, 10, 0664)},
      {"/spool/boxes/note.txt", File(0, 0, 0644)},
      {"/spool/boxes/old/", Dir(0, 0, 0755)},  // no filebox's name
      {"/spool/sticky/", Dir(0, 0, 01777)},
      {"/spool/sticky/1241FFCE.WE0", File(0, 0, 0666)},
      {"/spool/flags/", Dir(0, 0, 01777)},
      {"/spool/flags/repack.flg", File(0, 0, 0644)},
      {"/log/", Dir(0, 0, 0755)},
      {"/log/deleted.log", File(1001, 1001, 0644)},
      {"/mine/", Dir(1001, 1001, 0755)},
      {"/spool/root-only/", Dir(0, 0, 0755)},
      {"/it's here/", Dir(0, 0, 0755)},
  });
  const std::vector<UserPlace> places = {
      {UserPlace::kConfiguration, 0, "/etc/Quillox.cfg", ""},
      {UserPlace::kProgram, 2, "/usr/bin/7zz", ""},
      {UserPlace::kProgram, 3, "/usr/bin/zip", ""},
      {UserPlace::kBoxes, 5, "/spool/boxes/", "@LTMAIL"},
      {UserPlace::kFilebox, 6, "/spool/sticky", ""},
      {UserPlace::kFilebox, 7, "/root/box", ""},
      {UserPlace::kFilebox, 8, "/mine/2.463.60.0", ""},
      {UserPlace::kFilebox, 9, "/spool/2.463.61.0", ""},
      {UserPlace::kLog, 10, "/log/quillox.log", ""},
      {UserPlace::kLog, 11, "/log/deleted.log", ""},
      {UserPlace::kFlag, 12, "/spool/flags/repack.flg", ""},
      {UserPlace::kFlag, 13, "/mine/other.flg", ""},
      {UserPlace::kLog, 14, "relative.log", ""},
      {UserPlace::kFlag, 15, "/it's here/repack.flg", ""},
      // Missing levels, which the run or an archiver would make in the nearest directory there.
      {UserPlace::kFilebox, 16, "/spool/root-only/deep/2.463.70.0", ""},
      {UserPlace::kFilebox, 17, "/mine/deep/deeper/2.463.71.0", ""},
      {UserPlace::kBoxes, 18, "/spool/none/boxes/", "@LTMAIL"},
  };
  const struct {
    int line;
    Diagnostic::Severity severity;
    std::string text;
  } kWant[] = {
      {0, Diagnostic::kError,
       "the tosser's user ftn cannot read /etc/Quillox.cfg (0:0, mode 0600): its runs take every default; "
       "mend it with: chmod a+r /etc/Quillox.cfg"},
      {3, Diagnostic::kError,
       "the tosser's user ftn cannot start the archiver /usr/bin/zip (0:0, mode 0644): its runs end with exit "
       "code 255; mend it with: chmod a+x /usr/bin/zip"},
      {5, Diagnostic::kError,
       "the tosser's user ftn cannot create files in /spool/boxes/ (0:0, mode 0755): a run as ftn cannot make a "
       "link's new filebox; mend it with: chown ftn:ftn /spool/boxes/"},
      {5, Diagnostic::kError,
       "the tosser's user ftn cannot read /spool/boxes/2.463.52.0/1221FFCC.MO0 (0:0, mode 0600): the run as ftn "
       "cannot copy it to add to it, nor the mailer send it; mend it with: chown ftn:ftn "
       "/spool/boxes/2.463.52.0/1221FFCC.MO0"},
      {5, Diagnostic::kError,
       "the tosser's user ftn cannot write the filebox /spool/boxes/2.463.53.0/ (0:0, mode 0755): the archiver as "
       "ftn cannot add a bundle there, and the tosser keeps the packets; mend it with: chown ftn:ftn "
       "/spool/boxes/2.463.53.0/"},
      {6, Diagnostic::kError,
       "cannot remove or rename /spool/sticky/1241FFCE.WE0 (0:0, mode 0666): the run as ftn cannot put a copy in "
       "its place, nor can the purge or the mailer delete it"},
      {7, Diagnostic::kError,
       "the tosser's user ftn cannot pass through /root/ (0:0, mode 0700) to reach /root/box; mend it with: "
       "chmod a+x /root/"},
      {9, Diagnostic::kError,
       "cannot create files in /spool/ (0:0, mode 0755): a run as ftn cannot make the filebox /spool/2.463.61.0; "
       "mend it with: chown ftn:ftn /spool/"},
      {10, Diagnostic::kWarning,
       "cannot create files in /log/ (0:0, mode 0755): a run as ftn writes no log; mend it with: chown ftn:ftn "
       "/log/"},
      {12, Diagnostic::kWarning,
       "the tosser's user ftn cannot write /spool/flags/repack.flg (0:0, mode 0644): a run as ftn cannot write the "
       "flag, and the mailer is never told; mend it with: chown ftn:ftn /spool/flags/repack.flg"},
      {15, Diagnostic::kWarning, "mend it with: chown ftn:ftn '/it'\\''s here/'"},
      {16, Diagnostic::kError,
       "the tosser's user ftn cannot create files in /spool/root-only/ (0:0, mode 0755): a run as ftn cannot make "
       "the filebox /spool/root-only/deep/2.463.70.0, nor can any archiver make the missing /spool/root-only/deep/ "
       "there; mend it with: chown ftn:ftn /spool/root-only/"},
      {18, Diagnostic::kError,
       "cannot create files in /spool/ (0:0, mode 0755): a run as ftn cannot make a link's new filebox, nor can "
       "any archiver make the missing /spool/none/boxes/ there"},
  };
  const std::vector<Diagnostic> got = CheckAsUser(kFtn, places, files);
  std::string all;
  for (const Diagnostic& diagnostic : got) all += std::to_string(diagnostic.line) + ": " + diagnostic.text + "\n";
  SCOPED_TRACE(all);
  ASSERT_EQ(std::size(kWant), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(kWant[i].line, got[i].line);
    EXPECT_EQ(kWant[i].severity, got[i].severity);
    EXPECT_NE(std::string::npos, got[i].text.find(kWant[i].text)) << kWant[i].text;
  }
  // Root meets only the archiver without an execute bit.
  const std::vector<Diagnostic> as_root = CheckAsUser(kRoot, places, files);
  ASSERT_EQ(1u, as_root.size());
  EXPECT_NE(std::string::npos, as_root[0].text.find("cannot start the archiver /usr/bin/zip"));
}

}  // namespace
}  // namespace quillox
