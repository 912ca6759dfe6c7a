/*
 * Reports, line by line, what a run for one link and one bundle name would do. DryRunner::Run
 * takes the steps in the run's order, from the log and the settings through section, busy flag,
 * filebox, lock and bundle name to the archiver's words and the repack flag. Each step leaves its
 * result in members that later steps read, so the steps cannot be reordered freely. Changes go to
 * a DryRunFileSystem, which records them instead of making them, so that a later step meets a
 * bundle as deleted or a directory as created. A step that finds the run bound to fail clears
 * `usable` in the report, and the report goes on where there is still something to tell.
 */
#include "check/dry_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "archiver/archiver.h"
#include "bundle/bundle_name.h"
#include "busy/busy_lock.h"
#include "check/dry_run_file_system.h"
#include "check/missing_levels.h"
#include "check/printable.h"
#include "config/keys.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/make_filebox.h"
#include "filebox/purge.h"
#include "filebox/template.h"
#include "log/run_log.h"
#include "packet/packet_reader.h"
#include "platform/process.h"
#include "platform/text.h"
#include "publish/private_name.h"
#include "publish/publish.h"
#include "quillox/command_line.h"

namespace quillox {
namespace {

// Argument 2 of a run for an address given without a packet.
constexpr const char* kPacketPlaceholder = "PACKET";

// Gives a fixed form such as "2024-03-05 07:08:09", padded with zeros so that times line up.
std::string TimeText(const LocalTime& time) {
  // The usual text needs 19 characters and the closing NUL. A longer one, from a year out of
  // range, would be cut by snprintf and not overrun the buffer.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
  return text;
}

std::string SourceText(const SettingSource& source) {
  // An empty section is the sign that no line of the file gave the value.
  if (source.section.empty()) return "built-in default";
  // kGeneralChoice is what the choice of a section yields when no link section applies. It is not
  // the name in the file, so the reader is shown kGeneralSection instead.
  const std::string section = source.section == kGeneralChoice ? kGeneralSection : source.section;
  return "from [" + section + "] " + source.key;
}

// Good for one call of Run: the report, the recorded changes and the flags add up in members and
// are not reset. It keeps a reference to the configuration, which has to outlive it.
class DryRunner {
 public:
  // The dry file system is laid over the real one: it answers from the disk, corrected by what the
  // steps so far have recorded.
  DryRunner(ConfigFile& config, const std::string& program_dir)
      : config_(config), program_dir_(program_dir), file_system_(RealFileSystem()) {}

  // Returns early in two cases, when the link cannot be determined and when the filebox's path is
  // empty, because all later steps need both. Any other failure is noted and the steps go on, so
  // that one report can tell several faults.
  DryRunReport Run(const std::string& target, const std::string& bundle_name) {
    // The log settings are read apart from the other general settings, since the log is the first
    // file that a run touches and has to be recorded before anything looks at the filebox.
    ReadLogSettings(config_, program_dir_, &general_);
    NoteRunLog();
    ReadGeneralSettings(config_, program_dir_, &general_);
    if (!FindLink(target, bundle_name)) return report_;
    // A target that parses as an address is taken as one, as FindLink does. The '@' is cut off,
    // which leaves the list's file name.
    if (target[0] == '@' && !ParseAddress(target)) ShowList(target.substr(1));
    ChooseSection();
    ReadSettings();
    TakeBusyFlag();
    // False just where the path is empty. A filebox that cannot be made or written has cleared
    // `usable` but lets the report continue.
    if (!PrepareFilebox()) return report_;
    // Has to come before NameBundle, which may add to an existing bundle only if no other run
    // holds this lock.
    TestLock();
    NameBundle(bundle_name);
    ShowBuildingAside();
    // Cleared by ShowBuildingAside when the run would end before it reaches the archiver.
    if (starts_archiver_) {
      ShowArchiver();
    } else {
      Say("Archiver: not started");
    }
    ShowRepackFlag();
    Say("Nothing was created, deleted, written or started.");
    return report_;
  }

 private:
  void Say(const std::string& line) { report_.lines.push_back(line); }
  // For findings that make the run fail. `usable` is not set back later, so a single call decides
  // the verdict of the whole report.
  void Fails(const std::string& line) {
    report_.usable = false;
    Say(line);
  }

  // The run opens its log first of all, creating the file, so that the purge
  // and the letter walk meet it when it lies in the filebox.
  void NoteRunLog() {
    // No log is kept, or its path is empty: there is no file to record.
    if (general_.log_file == kNoLog || general_.log_file.empty()) return;
    // An empty directory part means a bare file name, which is recorded without a test. Otherwise
    // the directory has to be writable, or the run could not create the log and nothing in the
    // filebox would meet it.
    const std::string dir = DirectoryPart(general_.log_file);
    if (dir.empty() || CanWriteDirectory(dir)) file_system_.AppendToFile(general_.log_file, "");
  }

  // The archiver packs every packet of the list into the bundle of the first one's link.
  void ShowList(const std::string& list) {
    std::string text;
    ReadWholeFile(list, &text);
    Say("Packets in the list " + Printable(list) + ":");
    std::optional<LinkAddress> first;
    // Takes one name at a time. In "a.pkt\nb.pkt" the first line is 5 characters long, so `start`
    // moves to 6, past the line feed. The second line reaches the end of the text, `start` becomes
    // 11 and the loop ends.
    for (size_t start = 0; start < text.size();) {
      const std::string_view rest = std::string_view(text).substr(start);
      const size_t length = FirstLineLength(rest);
      const std::string packet(rest.substr(0, length));
      // The extra 1 steps over the character that ended the line. Without it the next pass would
      // find an empty line at the same place, again and again.
      start += length + (length < rest.size() ? 1 : 0);
      // Blank lines name no packet. This also drops the empty piece between two line-end
      // characters in a row.
      if (packet.empty()) continue;
      const FileStatus status = RealFileSystem().StatFile(packet);
      if (status.kind != FileStatus::kRegular) {
        Say("  " + Printable(packet) + ": warning: no such file; the archiver cannot pack it");
        // Goes on before `first` is set, so a missing packet at the head of the list does not
        // decide which destination the others are compared with.
        continue;
      }
      const LinkAddress to = ReadPacketAddress(packet, log_);
      std::string line = "  " + Printable(packet) + ": for " + AddressText(to) + ", " +
                         std::to_string(status.size) + " bytes";
      // The first packet that exists sets the destination of the bundle. It equals itself in the
      // comparison below and so draws no warning.
      if (!first) first = to;
      if (AddressText(to) != AddressText(*first)) {
        line += "; warning: another destination, packed all the same into the bundle for " +
                AddressText(*first);
      }
      Say(line);
    }
  }

  // Determines the link either from an address or from a packet, and sets `argument2_`, which the
  // later steps use as the archiver's argument and as the sign of whether there is a packet at
  // all. False means that there is no link and the report ends.
  bool FindLink(const std::string& target, const std::string& bundle_name) {
    // The address is tried first, so a text such as 2:463/52 means the link even if a file of that
    // name exists.
    if (const std::optional<LinkAddress> address = ParseAddress(target)) {
      address_ = *address;
      argument2_ = kPacketPlaceholder;
      Say("Link: " + AddressText(address_));
      return true;
    }
    // The arguments stand in the order of a real call, the bundle name first and the packet
    // second.
    if (!IsUsableCommandLine({bundle_name, target})) {
      report_.usable = false;
      Say(Printable(target) + " is no address (such as 2:463/52 or 2:463/52.1), and names no packet and no "
          "@ and list file: a run would print its usage text and end with exit code 255");
      return false;
    }
    // Kept as it was given, with the '@' of a list, because the archiver gets it in this form. The
    // resolved packet below serves to read the address.
    argument2_ = target;
    const std::string packet = ResolvePacketName(target, log_);
    address_ = ReadPacketAddress(packet, log_);
    const std::string from = target[0] == '@' ? "the first packet of the list " + Printable(target.substr(1)) +
                                                    ", " + Printable(packet)
                                              : "the packet " + Printable(packet);
    Say("Link: " + AddressText(address_) + ", read from " + from);
    return true;
  }

  // SelectLinkSection makes the choice. The loop after it repeats the levels merely to explain
  // that choice, and stops at the one chosen.
  void ChooseSection() {
    section_ = SelectLinkSection(config_, address_, log_);
    Say("Section: " + (section_ == kGeneralChoice ? std::string(kGeneralChoice) : "[" + section_ + "]"));
    // Indexed by the position of a level in LinkSectionLevels, so the two orders have to agree.
    // For 2:463/52.0 the second level is passed over with "the point is 0". The first entry is
    // empty, as there is no such reason for the first level.
    static const char* const kPassedOver[] = {"", "the point is 0", "the node is 0", "the net is 0"};
    // Counts the candidates and so has to advance for each one, whichever branch it takes. The
    // chosen one returns before that, since no later level needs a reason.
    int level = 0;
    for (const SectionLevel& candidate : LinkSectionLevels(address_)) {
      const std::string name = "  [" + candidate.name + "]";
      if (!candidate.applies) {
        Say(name + ": passed over, " + kPassedOver[level]);
      } else if (candidate.name == section_) {
        Say(name + ": chosen");
        return;
      } else {
        Say(name + ": not in the file");
      }
      ++level;
    }
    // Reached when no candidate bears the chosen name, which is the case for kGeneralChoice.
    Say("  GENERAL: no link section applies; the link settings are read from [general]");
  }

  void ReadSettings() {
    LinkSources sources;
    // `general_` supplies what the section leaves out, and `sources` records for each value which
    // section and key it came from.
    link_ = ReadLinkSettings(config_, section_, general_, &sources);
    Say("Settings:");
    const auto setting = [this](const std::string& name, const std::string& value,
                                const SettingSource& source) {
      Say("  " + name + " = " + Printable(value) + " (" + SourceText(source) + ")");
    };
    setting("FileBox", link_.filebox, sources.filebox);
    setting("arc", link_.arc, sources.arc);
    setting("archiver command", link_.arc_command, sources.arc_command);
    setting("repackflag", link_.repack_flag, sources.repack_flag);
    setting("ARCsize", std::to_string(link_.arc_size), sources.arc_size);
    setting("MaxAge", std::to_string(link_.max_age), sources.max_age);
    setting("ArcTimeout", std::to_string(link_.arc_timeout), sources.arc_timeout);
  }

  // Determines whether the link is free and tells it. The result in `busy_` decides later whether
  // bundles are purged and whether one may be added to.
  void TakeBusyFlag() {
    // Without an outbound there is no flag to look at, and `busy_` keeps its initial state for the
    // later steps.
    if (general_.outbound.empty()) {
      Say("Busy flag: none, no Outbound is set");
      // An ARCsize of -1 keeps the tosser's extension and asks for no adding, so the warning would
      // be pointless there.
      if (link_.arc_size != -1) {
        Say("  bundles are added to: a mailer sending this filebox can still lose what was added");
      }
      return;
    }
    // Judged as for a run called as this check was: its callers are this
    // check's. The run's own process id is yet to come.
    callers_ = CurrentRunProcesses();
    callers_.own = 0;
    const BusySettings settings{general_.outbound, general_.outbound_zone, general_.busy_timeout};
    // The qualified name is needed: this member function has the same name and would hide the free
    // one. A stale flag that it removes is recorded in `file_system_`, which PrepareFilebox has to
    // leave out of its own count.
    busy_ = quillox::TakeBusyFlag(file_system_, settings, address_, callers_, log_);
    const std::string head = "Busy flag: " + Printable(busy_.path);
    switch (busy_.outcome) {
      // Nothing to say, as the missing outbound was reported at the top.
      case BusyLock::kNoOutbound:
        break;
      case BusyLock::kTaken:
        Say(head + ", free: the run " + CreatedFlagDirectories() +
            "takes it, holding its process id, and removes it at its end");
        break;
      case BusyLock::kTakenOverDead:
        Say(head + ", " + FoundFlag() + "; the run takes it over at once and takes its own");
        break;
      case BusyLock::kTakenOverStale:
        Say(head + ", " + FoundFlag() + ": older than BusyTimeout " +
            std::to_string(general_.busy_timeout) + " hours, the run removes it and takes its own");
        break;
      // Caller and stranger both leave the flag in place. They differ in effect: with the caller's
      // flag the run may purge and add, with a stranger's it may do neither.
      case BusyLock::kCaller:
        Say(head + ", " + FoundFlag() + HolderReason() +
            ": the caller's, so the run goes on as usual");
        break;
      case BusyLock::kStranger:
        Say(head + ", " + FoundFlag() + HolderReason() +
            ": another program's, so the run purges nothing and adds to no bundle: it makes a new "
            "one");
        break;
      case BusyLock::kCannotTake:
        // Two causes give this outcome, and the outbound's existence tells them apart for the
        // reader.
        Say(head + " cannot be created: " +
            (IsDirectory(general_.outbound) ? std::string("its directory cannot be written")
                                            : "the outbound does not exist") +
            "; the run purges nothing and makes a new bundle");
        break;
    }
  }

  // "creates DIR and DIR, " for the flag's directories that the run makes.
  std::string CreatedFlagDirectories() const {
    std::vector<std::string> made;
    for (const std::string& dir :
         BusyFlagDirectories(general_.outbound, general_.outbound_zone, address_)) {
      // Keeps the directories that the dry run had to record as created. Those already on the disk
      // are of no interest here.
      if (file_system_.IsCreated(dir)) made.push_back(Printable(dir));
    }
    // Returns nothing at all, so that the sentence it is put into reads "the run takes it".
    if (made.empty()) return "";
    // Two directories give "creates A and B, ", three give "creates A, B and C, ".
    std::string text = "creates " + made[0];
    // Begins at the second entry. The last one is joined with " and ", those between with a comma.
    for (size_t i = 1; i < made.size(); ++i)
      text += (i + 1 == made.size() ? " and " : ", ") + made[i];
    return text + ", ";
  }

  // Describes the flag that was found: what it holds, how old it is and, where that can be told,
  // whether its holder still runs.
  std::string FoundFlag() const {
    const BusyFlagFacts& found = busy_.found;
    // None of the other facts could be read, so there is nothing to add.
    if (!found.readable) return "held by something that is no flag the run reads (a link, a directory)";
    // A flag names a process, is empty, or holds text without a process id. The three exclude each
    // other and are tested in this order.
    std::string text = found.pid     ? "held by process " + std::to_string(*found.pid)
                       : found.empty ? std::string("held, empty (as crashmail writes it)")
                                     : std::string("held, holding text that names no process");
    if (found.age_seconds) text += ", written " + std::to_string(*found.age_seconds) + " s ago";
    // Whether its holder lives, where this system can tell.
    if (found.ours && found.lock == LockState::kHeld) {
      // For a flag of quillox's own the lock is asked before the process id. The lock ends with
      // its holder, whereas the number of a process that has ended can be given to another
      // program.
      text += ", a run of quillox's, which holds its lock: it runs";
    } else if (found.ours && found.lock == LockState::kFree) {
      text += ", a run of quillox's whose lock nobody holds: it has ended";
    } else if (found.pid) {
      // Says just that the number is in use here. Whether that process is the one that wrote the
      // flag remains open, and the wording keeps to this.
      text += ProcessExists(*found.pid) ? " (a process of that id runs here)"
                                        : " (no process of that id runs here)";
    }
    return text;
  }

  // Why the flag is judged the caller's or not, where this check's callers decide it.
  std::string HolderReason() const {
    // The reason is told in two forms, depending on the flag. One that names a process is compared
    // with the nearest callers; an empty one names nobody and can be judged by its age alone.
    const BusyFlagFacts& found = busy_.found;
    const std::vector<uint32_t>& callers = callers_.callers;
    if (found.pid) {
      // `callers` begins with the process that called this check, followed by that one's caller.
      if (!callers.empty() && *found.pid == callers[0]) return ", which called this check";
      if (callers.size() > 1 && *found.pid == callers[1])
        return ", which called this check's caller";
      // A process that is neither of these two gets no reason, and the sentence stands without
      // one.
      return "";
    }
    // The age is an argument only for an empty flag, and needs both the flag's age and that of the
    // farthest caller.
    if (!found.empty || !found.age_seconds || callers.empty() ||
        !callers_.oldest_caller_age_seconds) {
      return "";
    }
    const std::string farthest = "this check's farthest caller, process " +
                                 std::to_string(callers.back()) + ", started " +
                                 std::to_string(*callers_.oldest_caller_age_seconds) + " s ago";
    // The word follows the outcome already reached instead of comparing the ages again, so the
    // text cannot contradict the judgement. A flag 40 s old with a farthest caller started 100 s
    // ago was written since that caller started.
    return busy_.outcome == BusyLock::kCaller ? ", since " + farthest : ", before " + farthest;
  }

  // Tells what happens to the filebox before a bundle is named: its creation, or the purge of old
  // bundles and leftovers. The removals are recorded, so NameBundle later finds the letters of
  // purged bundles free.
  bool PrepareFilebox() {
    filebox_ = ExpandFileBoxTemplate(link_.filebox, address_);
    Say("Filebox: " + Printable(filebox_));
    if (filebox_.empty()) {
      Fails(
          "  the template expands to nothing: the run ends here with exit code 1 and "
          "packs nothing");
      return false;
    }
    ShowSharedStmailBox();
    const std::string refused = Printable(RefusedPathPart(filebox_));
    // True means that the filebox was missing and has been recorded as created. False covers both
    // a filebox that exists and one that cannot be made, which the branches below tell apart.
    if (MakeFilebox(file_system_, filebox_)) {
      // The levels above it that the run makes with it, outermost first.
      std::vector<std::string> above;
      // Climbs while the level is one recorded as created. For /a/b/c/box with only /a present, it
      // finds /a/b/c, then /a/b, and stops at /a. Each is put in front, so the report reads
      // "creates /a/b, /a/b/c, then the filebox".
      for (std::string level = ParentOf(filebox_); !level.empty() && file_system_.IsCreated(level);
           level = ParentOf(level)) {
        above.insert(above.begin(), Printable(WithoutTrailingDelimiters(level)));
      }
      if (above.empty()) {
        Say("  does not exist: the run creates it");
      } else {
        std::string levels;
        for (const std::string& level : above) levels += level + ", ";
        Say("  does not exist, nor does the directory above it: the run creates " + levels +
            "then the filebox");
      }
      // A new filebox holds no bundles and no leftovers, so there is nothing to purge.
      return true;
    }
    if (!refused.empty() && !IsDirectory(filebox_)) {
      Fails("  error: the run cannot create it: " + refused +
            "; the archiver cannot write the bundle there, and every run fails");
    } else if (!IsDirectory(filebox_)) {
      ShowUnmadeFilebox();
    } else {
      // The fault is noted and the purge is still shown, since the directory can be listed.
      if (!CanWriteDirectory(filebox_)) {
        Fails(
            "  error: exists, but this user cannot create files in it: the archiver cannot "
            "write the bundle there, and every run fails");
      }
      // While another program holds the link no bundle may go, so the purge is left out. Leftovers
      // are no bundles and are still removed. As no purge lists the directory here, `Find` does
      // it.
      if (!busy_.may_touch) {
        Say("  exists: the link is busy, the run deletes no bundle");
        Leftovers leftovers(0);
        leftovers.Find(file_system_, filebox_);
        ShowLeftovers(leftovers);
        return true;
      }
      // The purge below runs all the same. With such a MaxAge it deletes nothing, and the bundles
      // are listed as kept.
      if (link_.max_age <= 0) {
        Say("  exists: the run looks for aged bundles, but MaxAge " +
            std::to_string(link_.max_age) + " deletes none");
      } else {
        // The cutoff comes as a packed DOS date and time, the form in which the bundles' ages are
        // compared, and is unpacked here for the reader. That form counts seconds in steps of two.
        Say("  exists: the run deletes the bundles written before " +
            TimeText(FromDosDateTime(
                static_cast<uint32_t>(AgeCutoff(CurrentLocalTime(), link_.max_age)))) +
            " (MaxAge " + std::to_string(link_.max_age) + ")");
      }
    }
    // The path of the deletion log is left empty, as nullopt, unless one is configured. The next
    // line fills it in.
    PurgeTarget purge{filebox_, link_.max_age, AddressText(address_), std::nullopt};
    if (general_.delete_log_file != kNoLog) purge.delete_log_file = general_.delete_log_file;
    // What was removed before, a stale busy flag, is no purge's.
    const size_t removed_before = file_system_.removed().size();
    // Told after the removal, which the dry file system records only where it would succeed.
    std::optional<FileInfo> due_bundle;
    // Full paths of the bundles already reported, by which the links removed along with them can
    // be told from them afterwards.
    std::set<std::string> told;
    // Reports the bundle last announced as due, once the purge has tried to remove it. Calling it
    // with none pending does nothing, so it may be called before each new bundle and once more at
    // the end.
    const auto tell_due = [&] {
      if (!due_bundle) return;
      told.insert(WithSeparator(filebox_) + due_bundle->name);
      const std::string head = Printable(due_bundle->name) + " (" +
                               std::to_string(due_bundle->size) + " bytes, written " +
                               TimeText(due_bundle->last_write) + ")";
      const std::string path = WithSeparator(filebox_) + due_bundle->name;
      const std::vector<std::string>& removed = file_system_.removed();
      // The removal is on the record only if it would succeed, so a bundle that is missing there
      // stays in the filebox although it is aged.
      if (std::find(removed.begin(), removed.end(), path) != removed.end()) {
        Say("  delete " + head);
      } else {
        Say("  keep " + head +
            ": aged, but the run cannot remove it, so it stays and holds its name");
      }
      // Forgets the bundle, or the next call would report it a second time.
      due_bundle.reset();
    };
    // The leftovers come from the purge's own listing, as in the run.
    Leftovers leftovers(0);
    // The purge hands over each name it comes across, and the leftovers pick out their own, which
    // spares a second listing.
    const auto consider = [&leftovers](std::string_view name) { leftovers.Consider(name); };
    // Called for each bundle before its removal is tried. Take A, which is due, and then B, which
    // is not: the call for A just keeps it, and the call for B first reports "delete A" and then
    // "keep B".
    const auto observe = [&](const FileInfo& bundle, bool due) {
      tell_due();
      if (due) {
        due_bundle = bundle;
        return;
      }
      Say("  keep " + Printable(bundle.name) + " (" + std::to_string(bundle.size) +
          " bytes, written " + TimeText(bundle.last_write) + ")");
    };
    PurgeAgedBundles(purge, file_system_, log_, observe, consider);
    // A due bundle at the end of the list has no successor whose call would report it.
    tell_due();
    const std::vector<std::string>& removed = file_system_.removed();
    // Starts behind the removals made before the purge. What then remains and was not told as a
    // bundle is a link.
    for (size_t i = removed_before; i < removed.size(); ++i) {
      const std::string& path = removed[i];
      if (told.count(path) == 0) {
        // Cuts off the filebox and its separator, which begin the path, and leaves the bare name:
        // with the filebox /box, the first five characters go.
        Say("  unlink " + Printable(path.substr(WithSeparator(filebox_).size())) +
            " (a link to a deleted bundle, which would hold its name)");
      }
    }
    // Follows the purge, whose listing has filled `leftovers`.
    ShowLeftovers(leftovers);
    return true;
  }

  // What runs that ended left in the filebox, which the run removes, while a
  // mailer holds the link too: never a bundle. Judged as by a run of another
  // process id than this check's: `leftovers` of process id 0.
  void ShowLeftovers(const Leftovers& leftovers) {
    // Removal goes through the dry file system, so each name is reported as removed or, where that
    // would fail, as kept. A leftover that stays does not make the run fail.
    for (const std::string& name : leftovers.found()) {
      const std::string path = WithSeparator(filebox_) + name;
      const std::string what =
          std::string(IsDirectory(path) ? "directory" : "file") + " of a run that has ended";
      if (file_system_.RemoveTree(path)) {
        Say("  remove " + Printable(name) + " (the private " + what + ")");
      } else {
        Say("  keep " + Printable(name) + " (the private " + what + "): the run cannot remove it");
      }
    }
  }

  // Leaves at least one character, so that the root "/" stays a path and does not become empty.
  static std::string WithoutTrailingDelimiters(std::string path) {
    while (path.size() > 1 && IsDirectoryDelimiter(path.back())) path.pop_back();
    return path;
  }
  // The trailing separator has to go first: otherwise "/a/b/" would count as its own parent, and
  // the climb in PrepareFilebox would not get any higher.
  static std::string ParentOf(const std::string& path) {
    return DirectoryPart(WithoutTrailingDelimiters(path));
  }

  // A filebox that the run cannot make.
  void ShowUnmadeFilebox() {
    // Looks for the nearest cause first: the name is taken, the directory above refuses, the
    // nearest level that exists refuses. Whatever is left falls to the general text at the end.
    // `parent` is empty for a filebox given as a bare name.
    const std::string parent = ParentOf(filebox_);
    if (IsExistingFile(filebox_)) {
      Fails(
          "  error: something that is no directory holds its name: the run cannot create "
          "it, and the archiver cannot write the bundle there");
    } else if (!parent.empty() && IsDirectory(parent)) {
      Fails(
          "  error: the directory above it cannot be written: the run cannot create it, "
          "and the archiver cannot write the bundle there");
    } else if (const std::string nearest = NearestExistingDirectory(parent);
               !nearest.empty() && !CanWriteDirectory(nearest)) {
      Fails("  error: does not exist, nor does the directory above it, and " + Printable(nearest) +
            ", where the missing directories would be made, cannot be written: the run cannot "
            "create them, and every run fails");
    } else {
      Fails(
          "  error: it does not exist, nor does the directory above it, and the run cannot "
          "create the missing levels: the archiver cannot write the bundle there");
    }
  }

  // Adds a separator unless one is there. The paths built with it are compared as text with those
  // in the record of removals, so a doubled separator would make equal files look different.
  static std::string WithSeparator(const std::string& dir) {
    return !dir.empty() && dir.back() == kDirSeparator ? dir : dir + kDirSeparator;
  }

  // "@STMAIL" keeps two base-32 digits of the zone and the point and three of
  // the net and the node: an address beyond them shares its box with another.
  void ShowSharedStmailBox() {
    // The macro is sought without regard to letter case. A template without it has no digits to
    // lose.
    if (AsciiUpper(link_.filebox).find("@STMAIL") == std::string::npos) return;
    const LinkAddress& a = address_;
    // The address that remains once the extra digits are dropped. Two base-32 digits hold 0 to
    // 1023 and three hold 0 to 32767, so zone 1026 becomes 1026 & 1023 = 2.
    const LinkAddress kept{
        static_cast<uint16_t>(a.zone & 1023), static_cast<uint16_t>(a.net & 32767),
        static_cast<uint16_t>(a.node & 32767), static_cast<uint16_t>(a.point & 1023)};
    std::string lost;
    // Collects the parts that are too large, for a text such as "zone 1026, point 1500". `limit`
    // is the first value that no longer fits.
    const auto part = [&lost](const char* name, unsigned value, unsigned limit) {
      if (value < limit) return;
      lost += (lost.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(value);
    };
    part("zone", a.zone, 1024);
    part("net", a.net, 32768);
    part("node", a.node, 32768);
    part("point", a.point, 1024);
    // Warns only if the shorter address really leads to the same path. Another macro in the
    // template, such as @ZONE, can still keep the two boxes apart.
    if (lost.empty() || ExpandFileBoxTemplate(link_.filebox, kept) != filebox_) return;
    Say("  warning: @STMAIL cannot name the " + lost + " and drops digits: this box is also " +
        AddressText(kept) + "'s, and the two links' bundles meet in it");
  }

  // Tried as the run tries it, and let go at once.
  void TestLock() {
    // A local object, so the lock is given back when this function returns and the check does not
    // stand in the way of a real run.
    FileboxLock lock;
    switch (lock.TryLock(filebox_)) {
      case FileboxLock::kLocked:
        Say("Lock: the run takes the filebox's lock before it names the bundle, and holds it until "
            "the bundle is published or the run ends; no other run holds it now; where another run "
            "holds it, the run adds to no bundle and makes a new one under the next free letter");
        break;
      case FileboxLock::kBusy:
        // Read by NameBundle, where it rules out adding to a bundle just as a busy link does.
        lock_busy_ = true;
        Say("Lock: another run holds the filebox's lock now: the run adds to no bundle and makes a "
            "new one under the next free letter");
        break;
      case FileboxLock::kNoLock:
        // Tested first, because a filebox that was merely recorded as created is not on the disk
        // and could not be opened for its lock.
        if (file_system_.IsCreated(filebox_)) {
          Say("Lock: the run takes the lock of the filebox it creates, before it names the bundle");
        } else if (IsDirectory(filebox_)) {
          Say("Lock: the filebox cannot be opened to lock it: the run goes on without its lock");
        } else {
          Say("Lock: none, as there is no filebox to lock");
        }
        break;
    }
  }

  // Chooses the bundle by the run's own rule and then explains the choice letter by letter from
  // `looked`.
  void NameBundle(const std::string& bundle_name) {
    // Adding needs both: a link that no other program holds, and a filebox that no other run has
    // locked.
    const ExtensionRule rule{link_.arc_size, HighestLetter(general_.arc_extension),
                             busy_.may_touch && !lock_busy_};
    // Filled by MakeBundleName with each extension it tried and what it found there.
    std::vector<LetterLook> looked;
    // Without a packet there is no name that a bundle could already hold.
    if (argument2_ != kPacketPlaceholder) packets_ = ReadPacketFacts(PacketsOfCall(argument2_));
    // Asked about an existing bundle, it returns the name of a packet of this call that the bundle
    // already holds. Adding that packet would replace the earlier one, so such a bundle is passed
    // over.
    const HeldPacket held = [this](const std::string& path) {
      JudgedBundle judged;
      JudgeBundleAt(path, packets_, &judged);
      return judged.held;
    };
    // Looks through the dry file system, so a bundle purged above counts as absent and its name
    // can be taken again.
    const std::optional<std::string> bundle = MakeBundleName(
        file_system_, address_, filebox_, BundleExtension(bundle_name), rule, &looked, held);
    // An empty name stands for "none left", which ShowBuildingAside turns into a failure.
    bundle_ = bundle.value_or("");
    may_add_ = rule.may_add;
    Say("Bundle: " + (bundle ? Printable(bundle_) : std::string("none")));
    if (rule.arc_size == -1) {
      Say("  for " + Printable(bundle_name) + ", ARCsize -1: the tosser's extension as it is");
      for (const LetterLook& look : looked) {
        // With the tosser's extension kept as it is, just the names that were passed over need an
        // explanation.
        if (!look.full) continue;
        const std::string size = look.status.kind == FileStatus::kRegular
                                     ? std::to_string(look.status.size) + " bytes, "
                                     : "";
        Say("  " + Printable(look.extension) + ": " + size + HeldText(look) + ", passed over");
      }
      return;
    }
    const std::string head = "  for " + Printable(bundle_name) + ", ARCsize " + std::to_string(rule.arc_size);
    if (rule.arc_size < 0) {
      // Reached by negative sizes other than -1, which was dealt with above.
      Say(head + ": every bundle counts as full, even an empty one");
    } else {
      // The threshold is 972.8 bytes for each unit of ARCsize. Held five times as large it is a
      // whole number, and the tenths come out exact: for 512 it is 2490368, which divided by 5
      // gives 498073 with 3 left over, shown as 498073.6. The multiplication is done in 64 bits,
      // as a 32-bit product would overflow from 441506 on.
      const int64_t limit = int64_t{4864} * rule.arc_size;  // five times the threshold
      Say(head + ": a bundle is full beyond " + std::to_string(limit / 5) + "." +
          std::to_string(limit % 5 * 2) + " bytes");
    }
    for (const LetterLook& look : looked) {
      std::string state = "absent";
      if (look.status.kind == FileStatus::kOther) state = "held by something that is no file: taken";
      if (look.status.kind == FileStatus::kRegular) {
        state = std::to_string(look.status.size) + " bytes" + (look.full ? ", full" : "");
        // Overrides the state set just before: a bundle that already holds the packet is passed
        // over whatever its size.
        if (look.held) state = std::to_string(look.status.size) + " bytes, " + HeldText(look);
      }
      Say("  " + Printable(look.extension) + ": " + state);
    }
  }

  // The reason why a name was passed over, the plainest first. `held` has three states: not set
  // when no packet is in the way, an empty text when the ZIP's directory could not be read, and
  // otherwise the entry's name.
  std::string HeldText(const LetterLook& look) const {
    if (look.status.kind != FileStatus::kRegular) return "held by something that is no file";
    if (!look.held && !may_add_) return "a bundle that the run may not add to";
    if (!look.held) return "a bundle that cannot give its name up to a copy";
    if (look.held->empty()) return "a ZIP whose directory cannot be read";
    return "holds a packet named " + Printable(std::string(EntryName(*look.held))) +
           ", which adding would replace";
  }

  // Describes how the bundle is built in a private directory and then put in its place. It also
  // decides in `starts_archiver_` whether the run gets as far as the archiver.
  void ShowBuildingAside() {
    if (bundle_.empty()) {
      starts_archiver_ = false;
      Fails("  error: no name is left that the run may write: every name up to the last one it may "
            "take is held by something that is no file, or is a bundle that it may not add to; the "
            "run logs so, starts no archiver and ends with exit code 254");
      return;
    }
    // A path relative to the filebox. The row of X takes the place of the random characters, which
    // are not known before a real run, and the process id is this check's own.
    private_ = PrivateDirectoryName(CurrentProcessId(), std::string(kPrivateNameRandom, 'X')) +
               kDirSeparator + bundle_;
    const std::string path = filebox_ + kDirSeparator + bundle_;
    // Asked of the dry file system: a bundle that the purge would have deleted counts as absent,
    // and the text then speaks of a new bundle.
    const FileStatus status = file_system_.StatFile(path);
    BundleBefore before;
    const std::string aside = "Built aside: " + Printable(private_) +
                              " (a directory of the run's own, its process id and 12 random "
                              "characters in its name), ";
    if (status.kind == FileStatus::kRegular) {
      // The last value, whether it is a ZIP, stays false unless the file can be opened and looks
      // like one.
      before = {true, status.size, false};
      HeldFile bundle;
      const HeldFile::Result read = bundle.Open(path);
      before.zip = read == HeldFile::kOpened && LooksLikeZip(HeldBytes(bundle));
      Say(aside + "a copy of " + Printable(bundle_) + ", which stays published meanwhile");
      // A bundle that cannot be read cannot be copied, so the run ends before the archiver is
      // started.
      if (read != HeldFile::kOpened) {
        starts_archiver_ = false;
        Fails("  error: the run cannot read " + Printable(bundle_) +
              " to copy it: it ends with exit code 254 and starts no archiver");
      }
    } else {
      Say(aside + "a new bundle");
    }
    // A filebox that exists just on the record is left out of this test, since the disk would deny
    // that it can be written although the run is about to create it.
    if (starts_archiver_ && !CanWriteDirectory(filebox_) && !file_system_.IsCreated(filebox_)) {
      starts_archiver_ = false;
      Fails("  error: the run cannot make its directory in the filebox: it ends with exit code "
            "254 and starts no archiver");
    }
    // With an address alone there is no packet to count, and the text assumes the one that a
    // tosser would pass.
    const size_t count = argument2_ == kPacketPlaceholder ? 1 : packets_.size();
    // Used alone for a new bundle, and as the second choice in the text for a bundle that is
    // replaced.
    std::string publish = "published as " + Printable(bundle_) + ", or the next free letter";
    if (before.existed) {
      publish = "replaces " + Printable(bundle_) +
                " in one step where that is still the bundle copied (else " + publish + ")";
    }
    Say("  checked after the archiver's 0 " + CheckText(before, count) + "; " + publish +
        "; otherwise exit code 254");
  }

  // Shows the command as the separate words that the program would receive, one to a line, so that
  // a quoting mistake in the configuration is visible.
  void ShowArchiver() {
    // Gets `private_` and not the bundle's own path, because the archiver works on the private
    // copy.
    const ArchiverCommand command =
        ComposeArchiverCommand(link_.arc_command, filebox_, private_, argument2_);
    const std::vector<std::string> words = ProgramArguments(command.command, command.words);
    Say("Archiver words:");
    for (const std::string& word : words) Say("  " + Printable(word));
    if (argument2_ == kPacketPlaceholder) {
      Say(std::string("  (") + kPacketPlaceholder + " stands for argument 2 as the tosser passes it)");
    }
    if (link_.arc_timeout == 0) {
      Say("  the archiver may take as long as it takes: ArcTimeout 0 sets no limit");
    } else {
      Say("  the archiver may take " + std::to_string(link_.arc_timeout) +
          (link_.arc_timeout == 1 ? " second" : " seconds") +
          " (ArcTimeout): if it takes longer, the run stops it and ends with exit code 124");
    }
    // Looks the program up without starting it. An empty `problem` means that it was found and can
    // be started.
    const ProgramLookup program = FindProgram(command.command);
    if (!program.problem.empty()) {
      Fails("  the archiver cannot be started: " + program.problem +
            "; the run ends with exit code 255");
    }
  }

  void ShowRepackFlag() {
    // kNoFlag and an empty path both lead to no flag, but the empty path was set in the file,
    // which the reader should learn.
    if (link_.repack_flag == kNoFlag) {
      Say("Repack flag: none");
    } else if (link_.repack_flag.empty()) {
      Say("Repack flag: none, the path is empty");
    } else {
      Say("Repack flag: " + Printable(link_.repack_flag) + ", written when the archiver ends with 0");
    }
  }

  ConfigFile& config_;
  const std::string program_dir_;
  // Shared by all steps: it holds the creations and removals recorded so far.
  DryRunFileSystem file_system_;
  RunLog log_;  // never opened: the run's own steps, without their lines
  // Grows line by line through Say. `usable` is lowered by Fails and by FindLink.
  DryRunReport report_;
  GeneralSettings general_;
  LinkAddress address_;
  // Either the target exactly as given or kPacketPlaceholder, which the later steps test to see
  // whether there is a packet.
  std::string argument2_;
  // The name of a link section without its brackets, or kGeneralChoice.
  std::string section_;
  LinkSettings link_;
  RunProcesses callers_;
  // What TakeBusyFlag found. Its `may_touch` governs both the purge and the adding to a bundle.
  BusyLock busy_;
  bool lock_busy_ = false;  // another run holds the filebox's lock
  bool may_add_ = true;     // the run may add to an existing bundle
  // Lowered when the run would end before the archiver, for want of a name, a readable bundle or a
  // writable filebox.
  bool starts_archiver_ = true;
  std::string filebox_;
  // The file name without the filebox's path, empty when no name is left.
  std::string bundle_;
  std::string private_;
  // The facts of the packets in this call. Stays empty when only an address was given.
  std::vector<PacketFacts> packets_;
};

}  // namespace

// Makes a new DryRunner for each call, so nothing recorded for one link reaches the report for
// another.
DryRunReport DryRun(ConfigFile& config, const std::string& program_dir, const std::string& target,
                    const std::string& bundle_name) {
  return DryRunner(config, program_dir).Run(target, bundle_name);
}

// Gives a bundle name for when none was passed, such as "00000000.WE0" on a Wednesday, or
// "00000000.we0" in lower case.
std::string TodaysBundleName(bool lower_case) {
  // Begins with Monday, so DayOfWeek has to return 0 for Monday up to 6 for Sunday. Both tables
  // keep the same order.
  static const char* const kDays[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  static const char* const kLowerDays[] = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  const int day = DayOfWeek(CurrentLocalTime());
  return std::string("00000000.") + (lower_case ? kLowerDays : kDays)[day] + "0";
}

}  // namespace quillox
