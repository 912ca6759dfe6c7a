#include "publish/publish.h"

#include <utility>

#include "platform/process.h"
#include "publish/private_name.h"

namespace quillox {
namespace {

std::string WithSeparator(const std::string& dir) {
  return dir.empty() || dir.back() == kDirSeparator ? dir : dir + kDirSeparator;
}

// A rename refused while its name is free is tried this often in all: a
// mailer may have taken the bundle of that name between the two.
constexpr int kRenameTriesOnFreeName = 3;

// A private directory's name that is taken (by chance, or by a run that
// foretold it) is drawn again this often.
constexpr int kPrivateNameTries = 3;

// Renames to `name` or, where that is taken, to the next free letter; nothing
// in `name` where no name is left.
PublishResult RenameToFreeName(FileSystem& file_system, const std::string& from,
                               const std::string& dir, std::string name, char highest_letter) {
  for (int refused_on_free_name = 0;;) {
    if (file_system.RenameNoReplace(from, dir + name)) return {PublishResult::kPublished, name};
    if (file_system.StatFile(dir + name).kind == FileStatus::kAbsent) {
      if (++refused_on_free_name == kRenameTriesOnFreeName) return {};
      continue;
    }
    const std::optional<std::string> next = NextBundleName(name, highest_letter);
    if (!next) return {PublishResult::kNoName, ""};
    name = *next;
  }
}

// Neither written nor changed in any other way since `before`: a time set
// back changes what the system keeps of the file all the same.
bool Unchanged(const std::optional<FileVersion>& now, const FileVersion& before) {
  return now && *now == before && now->changed == before.changed;
}

PublishResult Published(FileSystem& file_system, BundleWork& work, PublishResult result) {
  AbandonBundle(file_system, work);
  return result;
}

// Creates the private directory in the filebox; false where none can be made.
bool MakeWorkDirectory(FileSystem& file_system, uint32_t pid, BundleWork* work) {
  for (int tries = 0; tries < kPrivateNameTries; ++tries) {
    const std::string name = PrivateDirectoryName(pid, UnguessableName(kPrivateNameRandom));
    if (file_system.MakePrivateDirectory(work->dir + name)) {
      work->private_dir = name;
      work->work = name + kDirSeparator + work->bundle;
      return true;
    }
  }
  return false;
}

// Sets the new bundle's time, and the filebox's stamp with it.
void StampNewBundle(FileSystem& file_system, const BundleWork& work) {
  const int64_t time = file_system.AdvanceWriteTime(
      work.dir + kStampName,
      [](std::optional<int64_t> last) { return NewBundleTime(SecondsSinceEpoch(), last); });
  file_system.SetWriteTime(work.dir + work.work, time);
}

}  // namespace

HeldBytes::HeldBytes(const HeldFile& file) : file_(file) {
  const std::optional<FileVersion> version = file.Version();
  size_ = version ? static_cast<uint64_t>(version->size) : 0;
}

bool HeldBytes::ReadAt(uint64_t offset, size_t size, std::string* bytes) const {
  return offset <= size_ && size_ - offset >= size && file_.ReadAt(offset, size, bytes);
}

std::vector<std::string> PacketsOfCall(const std::string& argument2) {
  if (argument2.empty() || argument2[0] != '@') return {argument2};
  std::string bytes;
  ReadWholeFile(argument2.substr(1), &bytes);
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> packets;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = std::min(bytes.find_first_of("\r\n", start), bytes.size());
    if (end > start) packets.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return packets;
}

std::vector<PacketFacts> ReadPacketFacts(const std::vector<std::string>& paths) {
  std::vector<PacketFacts> facts;
  for (const std::string& path : paths) {
    PacketFacts packet;
    packet.path = path;
    packet.readable = ReadFileChunks(path, [&packet](std::string_view chunk) {
      packet.size += chunk.size();
      packet.crc = Crc32(chunk, packet.crc);
      return true;
    });
    if (!packet.readable) packet.size = packet.crc = 0;
    facts.push_back(std::move(packet));
  }
  return facts;
}

HeldFile::Result JudgeBundleAt(const std::string& path, const std::vector<PacketFacts>& packets,
                               JudgedBundle* judged) {
  *judged = JudgedBundle();
  const HeldFile::Result opened = judged->file.Open(path);
  if (opened != HeldFile::kOpened) return opened;
  judged->version = judged->file.Version();
  if (!judged->version) return opened;
  const HeldBytes bytes(judged->file, static_cast<uint64_t>(judged->version->size));
  judged->zip = LooksLikeZip(bytes);
  // The archiver would replace such an entry.
  if (judged->zip) judged->held = PacketHeldByZip(bytes, packets, kFileNamesIgnoreCase);
  return opened;
}

BundleStart BeginBundle(FileSystem& file_system, const std::string& filebox,
                        const std::string& bundle, uint32_t pid, bool may_add,
                        const std::vector<PacketFacts>& packets, BundleWork* work,
                        JudgedBundle* judged) {
  AbandonBundle(file_system, *work);
  *work = BundleWork();
  work->dir = WithSeparator(filebox);
  work->bundle = bundle;
  const std::string published = work->dir + bundle;
  // The bundle is read, copied and compared through one descriptor: whatever
  // is put at its name meanwhile is neither copied nor taken for it.
  JudgedBundle judged_here;
  if (!may_add || !judged || !judged->file.held() || judged->file.path() != published) {
    const FileStatus status = file_system.StatFile(published);
    if (status.kind == FileStatus::kOther || (status.kind == FileStatus::kRegular && !may_add)) {
      return BundleStart::kTaken;
    }
    if (status.kind == FileStatus::kAbsent) {
      return MakeWorkDirectory(file_system, pid, work) ? BundleStart::kReady
                                                       : BundleStart::kNoPlace;
    }
    switch (JudgeBundleAt(published, packets, &judged_here)) {
      case HeldFile::kOpened:
        break;
      case HeldFile::kMissing:
        return BundleStart::kTryAgain;
      case HeldFile::kRefused:
        return BundleStart::kTaken;
      case HeldFile::kFailed:
        return BundleStart::kFailed;
    }
    judged = &judged_here;
  }
  HeldFile source = std::move(judged->file);
  const std::optional<FileVersion> version = judged->version;
  if (!version) return BundleStart::kFailed;
  if (judged->held) return BundleStart::kTaken;
  if (!MakeWorkDirectory(file_system, pid, work)) return BundleStart::kNoPlace;
  switch (file_system.CopyFile(source, work->dir + work->work)) {
    case CopyResult::kCopied:
      break;
    case CopyResult::kNoSpace:
      AbandonBundle(file_system, *work);
      return BundleStart::kNoSpace;
    case CopyResult::kFailed:
      AbandonBundle(file_system, *work);
      // A bundle that went or was replaced meanwhile (Windows copies by name)
      // is chosen again.
      return ReadFileVersion(published) == version ? BundleStart::kFailed
                                                   : BundleStart::kTryAgain;
  }
  // A mailer may have taken the bundle while it was copied, or a program
  // written it: the copy holds what was judged only while neither happened.
  const std::optional<FileVersion> at_name = ReadFileVersion(published);
  if (!Unchanged(source.Version(), *version) || !at_name || *at_name != *version) {
    AbandonBundle(file_system, *work);
    return BundleStart::kTryAgain;
  }
  work->before = {true, version->size, judged->zip};
  work->copied = version;
  work->copied_from = std::move(source);
  return BundleStart::kReady;
}

BundleVerdict CheckBuiltBundle(const BundleWork& work, const std::vector<PacketFacts>& packets) {
  // One descriptor judges one file: its kind, its size and its bytes.
  HeldFile built;
  const HeldFile::Result opened = built.Open(work.dir + work.work);
  const HeldBytes bytes(built);
  FileStatus status;
  switch (opened) {
    case HeldFile::kOpened:
      status = {FileStatus::kRegular, static_cast<int64_t>(bytes.Size())};
      break;
    case HeldFile::kMissing:
      break;
    case HeldFile::kRefused:
    case HeldFile::kFailed:
      status = {FileStatus::kOther, 0};
      break;
  }
  return JudgeBundle(status, bytes, work.before, packets, kFileNamesIgnoreCase);
}

int64_t NewBundleTime(int64_t now, std::optional<int64_t> last) {
  constexpr int64_t kFarAhead = 3600;
  if (!last || *last > now + kFarAhead) return now;
  return std::max(now, *last + 1);
}

PublishResult PublishBundle(FileSystem& file_system, BundleWork& work, char highest_letter,
                            bool resend) {
  const std::string from = work.dir + work.work;
  const std::string to = work.dir + work.bundle;
  if (work.copied) {
    // The bundle held open since the copy, still as it was and still at its
    // name: a bundle that took the name after a mailer took the one copied is
    // another file, whatever its time.
    const std::optional<FileVersion> at_name = ReadFileVersion(to);
    bool same_file =
        Unchanged(work.copied_from.Version(), *work.copied) && at_name && *at_name == *work.copied;
    if (same_file && file_system.ExchangeFiles(from, to)) {
      // The private name now holds what was published; while held open, its
      // inode is that file's alone. It goes first: the directory then goes
      // without a listing.
      if (ReadFileVersion(from) == work.copied) {
        file_system.RemoveFile(from);
        return Published(file_system, work, {PublishResult::kPublished, work.bundle});
      }
      if (!file_system.ExchangeFiles(from, to)) {
        // The copy stays published; the other bundle takes a free letter.
        RenameToFreeName(file_system, from, work.dir, work.bundle, highest_letter);
        return Published(file_system, work, {PublishResult::kPublished, work.bundle});
      }
    } else if (same_file) {
      // Where the system refuses (Windows, while a mailer holds the bundle
      // open), the copy goes and the run fails: published under another
      // letter, it would send every packet of the bundle a second time, while
      // the tosser keeps this call's packets and packs them again next time.
      // Windows replaces no file that is open, this run's hold included, and
      // a file deleted while it was held goes only as it is let go: the name
      // is looked at once more after that.
      work.copied_from.Close();
      same_file = ReadFileVersion(to) == work.copied;
      if (same_file) {
        if (!file_system.ReplaceFile(from, to)) return {};
        return Published(file_system, work, {PublishResult::kPublished, work.bundle});
      }
    }
    // Nor does it free the name of a file deleted while held.
    work.copied_from.Close();
    if (!resend) return {PublishResult::kSent, ""};
    // The copy holds the packets of a bundle already sent, and sends them
    // once more: duplicates, which the tosser at the other end drops, rather
    // than a packet lost.
  } else {
    StampNewBundle(file_system, work);
  }
  const PublishResult renamed =
      RenameToFreeName(file_system, from, work.dir, work.bundle, highest_letter);
  if (renamed.kind != PublishResult::kPublished) return renamed;
  return Published(file_system, work, renamed);
}

void AbandonBundle(FileSystem& file_system, BundleWork& work) {
  // Let go first: Windows keeps a file held open, and so its directory, until
  // it is closed.
  work.copied.reset();
  work.copied_from.Close();
  if (!work.private_dir.empty()) {
    file_system.RemoveTree(work.dir + work.private_dir);
    work.private_dir.clear();
    work.work.clear();
  }
}

void Leftovers::Consider(std::string_view name) {
  const std::optional<PrivateName> parsed = ParsePrivateName(name);
  if (!parsed) return;
  const bool alive = parsed->pid != pid_ && ProcessExists(parsed->pid);
  if (DecideLeftover(*parsed, pid_, alive) == LeftoverAction::kKeep) return;
  found_.emplace_back(name);
}

void Leftovers::Find(FileSystem& file_system, const std::string& filebox) {
  file_system.ListFiles(
      WithSeparator(filebox),
      [this](std::string_view name) {
        Consider(name);
        return false;
      },
      [](const FileInfo&) {});
}

void Leftovers::Tidy(FileSystem& file_system, const std::string& filebox, RunLog& log) {
  const std::string dir = WithSeparator(filebox);
  for (const std::string& name : found_) {
    if (file_system.RemoveTree(dir + name)) {
      log.Write(log.Text("   удаляем недописанный бандл ") + log.Outside(name));
    }
  }
  found_.clear();
}

void TidyFilebox(FileSystem& file_system, const std::string& filebox, uint32_t pid, RunLog& log) {
  Leftovers leftovers(pid);
  leftovers.Find(file_system, filebox);
  leftovers.Tidy(file_system, filebox, log);
}

}  // namespace quillox
