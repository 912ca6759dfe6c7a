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

// Renames to `name` or, where that is taken, to the next free letter.
std::optional<std::string> RenameToFreeName(FileSystem& file_system, const std::string& from,
                                            const std::string& dir, std::string name,
                                            char highest_letter) {
  for (int refused_on_free_name = 0;;) {
    if (file_system.RenameNoReplace(from, dir + name)) return name;
    if (file_system.StatFile(dir + name).kind == FileStatus::kAbsent) {
      if (++refused_on_free_name == kRenameTriesOnFreeName) return std::nullopt;
      continue;
    }
    const std::optional<std::string> next = NextBundleName(name, highest_letter);
    if (!next) return std::nullopt;
    name = *next;
  }
}

ReadResult ReadBytes(const std::string& path, std::string* bytes) {
  return ReadWholeFile(path, bytes);
}

// True when the file at `path` is the bundle that `work` copied, as it was
// copied. The bytes are compared as well: a file that took the place of a
// removed one can get its inode and, within the clock's tick, its time.
bool HoldsTheCopied(const BundleWork& work, const std::string& path) {
  if (!work.copied || ReadFileVersion(path) != work.copied) return false;
  std::string bytes;
  return ReadBytes(path, &bytes) == ReadResult::kRead &&
         static_cast<int64_t>(bytes.size()) == work.before.size && Crc32(bytes) == work.copied_crc;
}

PublishResult Published(BundleWork& work, std::string name) {
  work.work.clear();
  work.copied.reset();
  return {PublishResult::kPublished, std::move(name)};
}

}  // namespace

std::vector<std::string> PacketsOfCall(const std::string& argument2) {
  if (argument2.empty() || argument2[0] != '@') return {argument2};
  std::string bytes;
  ReadBytes(argument2.substr(1), &bytes);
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
    std::string bytes;
    packet.readable = ReadBytes(path, &bytes) == ReadResult::kRead;
    packet.size = bytes.size();
    packet.crc = Crc32(bytes);
    facts.push_back(std::move(packet));
  }
  return facts;
}

std::optional<std::string> PacketHeldIn(const std::string& path,
                                        const std::vector<PacketFacts>& packets) {
  std::string bytes;
  if (ReadBytes(path, &bytes) != ReadResult::kRead) return std::nullopt;
  return PacketHeldBy(bytes, packets, kFileNamesIgnoreCase);
}

BundleStart BeginBundle(FileSystem& file_system, const std::string& filebox,
                        const std::string& bundle, uint32_t pid, bool may_add,
                        const std::vector<PacketFacts>& packets, BundleWork* work) {
  *work = BundleWork();
  work->dir = WithSeparator(filebox);
  work->bundle = bundle;
  // An older run of this process id that left a file under this name was
  // tidied away with the other leftovers of the filebox.
  work->work = PrivateBundleName(bundle, pid);
  const FileStatus status = file_system.StatFile(work->dir + bundle);
  if (status.kind == FileStatus::kAbsent) return BundleStart::kReady;
  if (status.kind == FileStatus::kOther || !may_add) return BundleStart::kTaken;

  const std::string published = work->dir + bundle;
  const std::string copy = work->dir + work->work;
  const std::optional<FileVersion> version = ReadFileVersion(published);
  if (!version) return BundleStart::kTryAgain;
  if (!file_system.CopyFile(published, copy)) {
    return file_system.StatFile(published).kind == FileStatus::kAbsent ? BundleStart::kTryAgain
                                                                       : BundleStart::kFailed;
  }
  // A mailer may have taken the bundle while it was copied.
  if (ReadFileVersion(published) != version) {
    file_system.RemoveFile(copy);
    return BundleStart::kTryAgain;
  }
  std::string copied;
  if (ReadBytes(copy, &copied) != ReadResult::kRead) {
    file_system.RemoveFile(copy);
    return BundleStart::kFailed;
  }
  // Judged on the bytes added to: the archiver would replace such an entry.
  if (PacketHeldBy(copied, packets, kFileNamesIgnoreCase)) {
    file_system.RemoveFile(copy);
    return BundleStart::kTaken;
  }
  work->copied = version;
  work->copied_crc = Crc32(copied);
  work->before = {true, static_cast<int64_t>(copied.size()), LooksLikeZip(copied)};
  return BundleStart::kReady;
}

BundleVerdict CheckBuiltBundle(const BundleWork& work, const std::vector<PacketFacts>& packets) {
  // One read judges one file: its kind, its size and its bytes.
  std::string bytes;
  FileStatus status;
  switch (ReadBytes(work.dir + work.work, &bytes)) {
    case ReadResult::kRead:
      status = {FileStatus::kRegular, static_cast<int64_t>(bytes.size())};
      break;
    case ReadResult::kMissing:
      break;
    case ReadResult::kUnreadable:
      status = {FileStatus::kOther, 0};
      break;
  }
  return JudgeBundle(status, bytes, work.before, packets, kFileNamesIgnoreCase);
}

PublishResult PublishBundle(FileSystem& file_system, BundleWork& work, char highest_letter,
                            bool resend) {
  const std::string from = work.dir + work.work;
  const std::string to = work.dir + work.bundle;
  if (work.copied) {
    // A bundle that took the name after a mailer took the one copied is
    // mostly told by its inode or time alone; it is swapped out only where
    // it has the copied one's, and then swapped back at once.
    const bool same_file = ReadFileVersion(to) == work.copied;
    if (same_file && file_system.ExchangeFiles(from, to)) {
      // The private name now holds what was published.
      if (HoldsTheCopied(work, from)) {
        file_system.RemoveFile(from);
        return Published(work, work.bundle);
      }
      if (!file_system.ExchangeFiles(from, to)) {
        // The copy stays published; the other bundle takes a free letter.
        RenameToFreeName(file_system, from, work.dir, work.bundle, highest_letter);
        return Published(work, work.bundle);
      }
    } else if (same_file && HoldsTheCopied(work, to)) {
      // Where the system refuses (Windows, while a mailer holds the bundle
      // open), the copy goes and the run fails: published under another
      // letter, it would send every packet of the bundle a second time, while
      // the tosser keeps this call's packets and packs them again next time.
      if (!file_system.ReplaceFile(from, to)) return {};
      return Published(work, work.bundle);
    }
    if (!resend) return {PublishResult::kSent, ""};
    // The copy holds the packets of a bundle already sent, and sends them
    // once more: duplicates, which the tosser at the other end drops, rather
    // than a packet lost.
  }
  const std::optional<std::string> name =
      RenameToFreeName(file_system, from, work.dir, work.bundle, highest_letter);
  if (!name) return {};
  return Published(work, *name);
}

void AbandonBundle(FileSystem& file_system, BundleWork& work) {
  if (!work.work.empty()) {
    if (file_system.StatFile(work.dir + work.work).kind != FileStatus::kAbsent) {
      file_system.RemoveFile(work.dir + work.work);
    }
    work.work.clear();
  }
  work.copied.reset();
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
    if (file_system.RemoveFile(dir + name)) {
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
