#include "publish/publish.h"

#include <utility>

#include "platform/process.h"
#include "publish/private_name.h"

namespace quillox {
namespace {

std::string WithSeparator(const std::string& dir) {
  return dir.empty() || dir.back() == kDirSeparator ? dir : dir + kDirSeparator;
}

// Renames to `name` or, where that is taken, to the next free letter.
std::optional<std::string> RenameToFreeName(FileSystem& file_system, const std::string& from,
                                            const std::string& dir, std::string name,
                                            char highest_letter) {
  for (;;) {
    if (file_system.RenameNoReplace(from, dir + name)) return name;
    if (file_system.StatFile(dir + name).kind == FileStatus::kAbsent) return std::nullopt;
    const std::optional<std::string> next = NextBundleName(name, highest_letter);
    if (!next) return std::nullopt;
    name = *next;
  }
}

ReadResult ReadBytes(const std::string& path, std::string* bytes) {
  return ReadWholeFile(path, bytes);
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
  if (!file_system.CopyFile(published, copy)) {
    return file_system.StatFile(published).kind == FileStatus::kAbsent ? BundleStart::kTryAgain
                                                                       : BundleStart::kFailed;
  }
  // Taken aside, the bundle is no other run's to add to, nor a mailer's to
  // send half-way; one that a mailer holds open stays where it is (Windows).
  const std::string claimed = ClaimedBundleName(bundle, pid);
  if (!file_system.RenameNoReplace(published, work->dir + claimed)) {
    file_system.RemoveFile(copy);
    return file_system.StatFile(published).kind == FileStatus::kAbsent ? BundleStart::kTryAgain
                                                                       : BundleStart::kTaken;
  }
  work->claimed = claimed;
  // Another run may have published a new version between the copy and the
  // rename: the copy must be of the bundle taken aside.
  std::string original;
  std::string copied;
  const bool same = ReadBytes(work->dir + claimed, &original) == ReadResult::kRead &&
                    ReadBytes(copy, &copied) == ReadResult::kRead && original == copied;
  if (!same) {
    AbandonBundle(file_system, *work);
    return BundleStart::kTryAgain;
  }
  // Judged on the bytes added to: the archiver would replace such an entry.
  if (PacketHeldBy(copied, packets, kFileNamesIgnoreCase)) {
    AbandonBundle(file_system, *work);
    return BundleStart::kTaken;
  }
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

std::optional<std::string> PublishBundle(FileSystem& file_system, BundleWork& work,
                                         char highest_letter) {
  const std::optional<std::string> name =
      RenameToFreeName(file_system, work.dir + work.work, work.dir, work.bundle, highest_letter);
  if (!name) return std::nullopt;
  work.work.clear();
  if (!work.claimed.empty()) {
    // Its packets are in the bundle just published.
    file_system.RemoveFile(work.dir + work.claimed);
    work.claimed.clear();
  }
  return name;
}

void AbandonBundle(FileSystem& file_system, BundleWork& work) {
  if (!work.claimed.empty()) {
    // Back under its name, or the next free one where a new bundle took it
    // meanwhile; where none is free it waits for the next run.
    RenameToFreeName(file_system, work.dir + work.claimed, work.dir, work.bundle, 'Z');
    work.claimed.clear();
  }
  if (!work.work.empty()) {
    if (file_system.StatFile(work.dir + work.work).kind != FileStatus::kAbsent) {
      file_system.RemoveFile(work.dir + work.work);
    }
    work.work.clear();
  }
}

void Leftovers::Consider(std::string_view name) {
  const std::optional<PrivateName> parsed = ParsePrivateName(name);
  if (!parsed) return;
  const bool alive = parsed->pid != pid_ && ProcessExists(parsed->pid);
  if (DecideLeftover(*parsed, pid_, alive) == LeftoverAction::kKeep) return;
  found_.emplace_back(std::string(name), *parsed);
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
  // The bundles go back first: a removed copy must never be all that is left.
  for (const bool restore : {true, false}) {
    for (const auto& [name, parsed] : found_) {
      if (parsed.claimed != restore) continue;
      if (restore) {
        const std::optional<std::string> to =
            RenameToFreeName(file_system, dir + name, dir, parsed.bundle, 'Z');
        if (to) log.Write(log.Text("   возвращаем бандл ") + log.Outside(*to));
      } else if (file_system.RemoveFile(dir + name)) {
        log.Write(log.Text("   удаляем недописанный бандл ") + log.Outside(name));
      }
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
