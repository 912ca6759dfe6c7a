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
  std::string dir;      // the filebox, ending with the separator
  std::string bundle;   // the name it is published under
  std::string work;     // the private name the archiver writes
  std::string claimed;  // the private name the published bundle waits under; empty for a new one
  BundleBefore before;
};

enum class BundleStart {
  kReady,     // the archiver may write `work`
  kTaken,     // the bundle cannot be taken aside now: a new one must be made
  kTryAgain,  // the bundle changed or went while it was copied: choose again
  kFailed,    // no copy could be made
};

// Makes ready to build `bundle` aside in the filebox: for an existing bundle,
// a copy under the private name, and the bundle itself taken aside under its
// claimed name, so that no other run adds to it meanwhile. An existing bundle
// is taken only where `may_add`, and only while it holds no entry of a
// packet's name.
BundleStart BeginBundle(FileSystem& file_system, const std::string& filebox,
                        const std::string& bundle, uint32_t pid, bool may_add,
                        const std::vector<PacketFacts>& packets, BundleWork* work);

// JudgeBundle on the file the archiver left under the private name.
BundleVerdict CheckBuiltBundle(const BundleWork& work, const std::vector<PacketFacts>& packets);

// Gives the built bundle its name, or the next free one where a bundle of that
// name appeared meanwhile; the bundle that was added to goes. Returns the name
// published; nothing when none could be had (the work is then still there).
std::optional<std::string> PublishBundle(FileSystem& file_system, BundleWork& work,
                                         char highest_letter);

// Removes the private file and puts the bundle taken aside back as it was.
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
  // Removes them, and puts the bundles they had taken aside back first, each
  // reported in the run log.
  void Tidy(FileSystem& file_system, const std::string& filebox, RunLog& log);

 private:
  uint32_t pid_;
  std::vector<std::pair<std::string, PrivateName>> found_;
};

// Find and Tidy.
void TidyFilebox(FileSystem& file_system, const std::string& filebox, uint32_t pid, RunLog& log);

}  // namespace quillox
