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

// Each packet's size and CRC-32, read from its file.
std::vector<PacketFacts> ReadPacketFacts(const std::vector<std::string>& paths);

// Why the bundle at `path` must not be added to (PacketHeldBy), read from its file.
std::optional<std::string> PacketHeldIn(const std::string& path,
                                        const std::vector<PacketFacts>& packets);

// One run's bundle while it is built aside.
struct BundleWork {
  std::string dir;     // the filebox, ending with the separator
  std::string bundle;  // the name it is published under
  std::string work;    // the private name the archiver writes
  // The published bundle as it was copied to `work`, and the CRC-32 of its
  // bytes; nothing for a new one.
  std::optional<FileVersion> copied;
  uint32_t copied_crc = 0;
  BundleBefore before;
};

enum class BundleStart {
  kReady,     // the archiver may write `work`
  kTaken,     // the bundle may not be added to: a new one must be made
  kTryAgain,  // the bundle changed or went while it was copied: choose again
  kFailed,    // no copy could be made
};

// Makes ready to build `bundle` aside in the filebox: for an existing bundle,
// a copy under the private name, while the bundle itself stays published. An
// existing bundle is copied only where `may_add` (the run holds the
// filebox's lock, so no other run adds to it meanwhile), and only while it
// holds no entry of a packet's name.
BundleStart BeginBundle(FileSystem& file_system, const std::string& filebox,
                        const std::string& bundle, uint32_t pid, bool may_add,
                        const std::vector<PacketFacts>& packets, BundleWork* work);

// JudgeBundle on the file the archiver left under the private name.
BundleVerdict CheckBuiltBundle(const BundleWork& work, const std::vector<PacketFacts>& packets);

// What became of a built bundle.
struct PublishResult {
  enum Kind {
    kPublished,  // under `name`
    kSent,       // the bundle copied went meanwhile: the copy would send its packets again
    kFailed,     // no name could be had, or the system refused to replace the bundle copied
  };
  Kind kind = kFailed;
  std::string name;
};

// Gives the built bundle its name: a copy takes the place of the bundle it
// was made of in one step, where that is still there as it was copied (the
// same file with the same bytes: the copy then holds all it holds); a new
// bundle takes its name, or the next free one where a bundle of that name
// appeared meanwhile. Where the bundle copied went meanwhile (a mailer took
// it), the copy is published as a new bundle only with `resend`, otherwise
// left for the caller to abandon. Unless published, the work is still there
// and every published bundle as it was.
PublishResult PublishBundle(FileSystem& file_system, BundleWork& work, char highest_letter,
                            bool resend);

// Removes the private file; the published bundle was never touched.
void AbandonBundle(FileSystem& file_system, BundleWork& work);

// What runs that ended without finishing left in a filebox, gathered from a
// listing of it; the files of runs still going are left alone.
class Leftovers {
 public:
  explicit Leftovers(uint32_t pid) : pid_(pid) {}
  // Takes note of a name of the filebox's listing.
  void Consider(std::string_view name);
  // Lists the filebox for them, where no listing gave them.
  void Find(FileSystem& file_system, const std::string& filebox);
  // Removes them, each reported in the run log.
  void Tidy(FileSystem& file_system, const std::string& filebox, RunLog& log);

 private:
  uint32_t pid_;
  std::vector<std::string> found_;
};

// Find and Tidy.
void TidyFilebox(FileSystem& file_system, const std::string& filebox, uint32_t pid, RunLog& log);

}  // namespace quillox
