#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "log/run_log.h"
#include "platform/files.h"
#include "publish/bundle_check.h"
#include "publish/private_name.h"

namespace quillox {

// The packets of a call: argument 2 itself, or after "@" each line of the
// list file (up to a ^Z), as the archiver reads them.
std::vector<std::string> PacketsOfCall(const std::string& argument2);

// A file held open, read where it is wanted, as large as it was when this
// was made.
class HeldBytes : public ByteSource {
 public:
  explicit HeldBytes(const HeldFile& file);
  // Where its size is known already.
  HeldBytes(const HeldFile& file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, size_t size, std::string* bytes) const override;

 private:
  const HeldFile& file_;
  uint64_t size_ = 0;
};

// Each packet's size and CRC-32, read from its file.
std::vector<PacketFacts> ReadPacketFacts(const std::vector<std::string>& paths);

// A published bundle as the name walk judged it, held open: the run copies
// the file judged, without opening and reading it once more.
struct JudgedBundle {
  HeldFile file;
  std::optional<FileVersion> version;  // as it was before it was read
  bool zip = false;                    // its bytes begin as a ZIP
  std::optional<std::string> held;     // why it must not be added to (PacketHeldBy)
};

// Opens the bundle at `path` and judges it, read from the start and the end of
// its file, into `*judged`, which holds it open.
HeldFile::Result JudgeBundleAt(const std::string& path, const std::vector<PacketFacts>& packets,
                               JudgedBundle* judged);

// One run's bundle while it is built aside.
struct BundleWork {
  std::string dir;          // the filebox, ending with the separator
  std::string bundle;       // the name it is published under
  std::string private_dir;  // the run's own directory in the filebox; empty while there is none
  std::string work;         // the bundle in it, as a path in the filebox: what the archiver writes
  // The published bundle that was copied to `work`, held open until its copy
  // takes its place, and as it was when copied; nothing for a new one.
  HeldFile copied_from;
  std::optional<FileVersion> copied;
  BundleBefore before;
};

enum class BundleStart {
  kReady,     // the archiver may write `work`
  kTaken,     // the bundle may not be added to: a new one must be made
  kTryAgain,  // the bundle changed or went while it was copied: choose again
  kNoSpace,   // no room for a copy: a new bundle needs room only for itself
  kNoPlace,   // no private directory could be made in the filebox
  kFailed,    // no copy could be made
};

// Makes ready to build `bundle` aside in the filebox: a private directory
// that nobody else could have named first, and in it, for an existing bundle,
// a copy, while the bundle itself stays published. An existing bundle is
// copied only where `may_add` (the run holds the filebox's lock, so no other
// run adds to it meanwhile), only from the file of one link that stands at its
// name, and only while it holds no entry of a packet's name. Anything but
// kReady leaves nothing behind. A `judged` bundle of that name (JudgeBundleAt)
// is the one copied, and is taken from `*judged`.
BundleStart BeginBundle(FileSystem& file_system, const std::string& filebox,
                        const std::string& bundle, uint32_t pid, bool may_add,
                        const std::vector<PacketFacts>& packets, BundleWork* work,
                        JudgedBundle* judged = nullptr);

// JudgeBundle on the file the archiver left in the private directory.
BundleVerdict CheckBuiltBundle(const BundleWork& work, const std::vector<PacketFacts>& packets);

// What became of a built bundle.
struct PublishResult {
  enum Kind {
    kPublished,  // under `name`
    kSent,       // the bundle copied went meanwhile: the copy would send its packets again
    kNoName,     // every name from the bundle's on was taken meanwhile
    kFailed,     // the system refused to replace the bundle copied, or to rename
  };
  Kind kind = kFailed;
  std::string name;
};

// The time a new bundle is published with, in seconds since 1970: now, or a
// second after `last` (the last new bundle of the filebox) where that is
// later, so that no bundle leaves a filebox under the name, the size and the
// second of one that left it before. A `last` far ahead of now (a clock set
// back, a time someone set) counts for nothing.
int64_t NewBundleTime(int64_t now, std::optional<int64_t> last);

// The file in a filebox whose time is the last new bundle's.
inline constexpr char kStampName[] = ".quillox-stamp";

// Gives the built bundle its name: a copy takes the place of the bundle it
// was made of in one step, where that is still there as it was copied (the
// file held open, neither written nor changed since: the copy then holds all
// it holds); a new bundle takes its name (its time set by NewBundleTime), or
// the next free one where a bundle of that name appeared meanwhile. Where the
// bundle copied went meanwhile (a mailer took it), the copy is published as a
// new bundle only with `resend`, otherwise left for the caller to abandon.
// Once published, the private directory goes; unless published, the work is
// still there and every published bundle as it was.
PublishResult PublishBundle(FileSystem& file_system, BundleWork& work, char highest_letter,
                            bool resend);

// Removes the private directory with what is in it; the published bundle was
// never touched.
void AbandonBundle(FileSystem& file_system, BundleWork& work);

// What runs that ended without finishing left in a filebox (their private
// directories, and the private files of older versions), gathered from a
// listing of it; those of runs still going are left alone.
class Leftovers {
 public:
  explicit Leftovers(uint32_t pid) : pid_(pid) {}
  // Takes note of a name of the filebox's listing.
  void Consider(std::string_view name);
  // Lists the filebox for them, where no listing gave them.
  void Find(FileSystem& file_system, const std::string& filebox);
  // Removes them, each reported in the run log.
  void Tidy(FileSystem& file_system, const std::string& filebox, RunLog& log);
  // What was found and not yet tidied, by name.
  const std::vector<std::string>& found() const { return found_; }

 private:
  uint32_t pid_;
  std::vector<std::string> found_;
};

// Find and Tidy.
void TidyFilebox(FileSystem& file_system, const std::string& filebox, uint32_t pid, RunLog& log);

}  // namespace quillox
