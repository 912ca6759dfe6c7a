#include "check/config_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "bundle/bundle_name.h"
#include "check/missing_levels.h"
#include "check/printable.h"
#include "check/user_check.h"
#include "config/keys.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/template.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quillox {
namespace {

constexpr size_t kMaxValueLength = 1023;

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The number of one-character edits between two names, case ignored.
size_t EditDistance(std::string_view a, std::string_view b) {
  const std::string x = Lower(a);
  const std::string y = Lower(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[y.size()];
}

// The candidate a misspelt name most likely meant: the nearest by edits, if
// it is near enough to be a slip rather than another word.
std::string NearestName(std::string_view name, const std::vector<std::string>& candidates) {
  std::string best;
  size_t best_distance = std::max<size_t>(2, name.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const size_t distance = EditDistance(name, candidate);
    if (distance < best_distance) {
      best = candidate;
      best_distance = distance;
    }
  }
  return best;
}

const ConfigKey* KnownKey(std::string_view name) {
  for (const ConfigKey* key : kKnownKeys) {
    if (NamesEqual(name, key->name)) return key;
  }
  return nullptr;
}

std::string Quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// True for a Windows path on a system whose separator is '/': its backslashes
// are part of the names.
bool ForeignSeparators(std::string_view path) {
  return kDirSeparator == '/' && path.find('\\') != std::string_view::npos;
}

// The directory part of a path, up to and including its last separator, '/'
// included where the system takes it besides its own.
std::string ParentOf(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsDirectoryDelimiter(path[i]) || path[i] == '/') return path.substr(0, i + 1);
  }
  return std::string();
}

// The section name that a name no address selects most likely meant: its
// numbers without leading zeros and with the point written, as the run writes
// addresses; "general" for a pattern of every zone.
std::string LikelySectionName(std::string_view name) {
  const std::string near = NearestName(name, {kGeneralSection, kCompressSection});
  if (!near.empty()) return near;
  std::vector<std::string> parts;
  std::string part;
  for (char c : name) {
    if (c == ':' || c == '/' || c == '.') {
      parts.push_back(part);
      part.clear();
    } else if (c != ' ') {
      part += c;
    }
  }
  parts.push_back(part);
  if (parts.size() < 3) return std::string();
  if (parts[0] == "*") return kGeneralSection;
  for (std::string& p : parts) {
    if (p == "*") continue;
    if (p.empty() || p.find_first_not_of("0123456789") != std::string::npos) return std::string();
    p.erase(0, std::min(p.find_first_not_of('0'), p.size() - 1));
  }
  if (parts.size() == 3) parts.push_back(parts[2] == "*" ? "*" : "0");
  // Everything after the first "*" is a wildcard too.
  for (size_t i = 1; i < 4; ++i) {
    if (parts[i - 1] == "*") parts[i] = "*";
  }
  const std::string candidate = parts[0] + ":" + parts[1] + "/" + parts[2] + "." + parts[3];
  return AddressSelecting(candidate) ? candidate : std::string();
}

class ConfigChecker {
 public:
  ConfigChecker(ConfigFile& config, const std::string& program_dir, const UserAccount* user,
                Ownerships& files)
      : config_(config), program_dir_(program_dir), user_(user), files_(files) {}

  std::vector<Diagnostic> Check() {
    if (!CheckFile()) return diagnostics_;
    ReadLogSettings(config_, program_dir_, &general_);
    ReadGeneralSettings(config_, program_dir_, &general_);
    WalkLines();
    ReadLinks();
    CheckArchivers();
    CheckFileboxes();
    CheckLogs();
    CheckRepackFlags();
    CheckOutbound();
    if (user_) {
      places_.insert(places_.begin(),
                     {UserPlace::kConfiguration, 0, program_dir_ + "Quillox.cfg", ""});
      for (Diagnostic& diagnostic : CheckAsUser(*user_, places_, files_)) {
        Add(diagnostic.line, diagnostic.severity, std::move(diagnostic.text));
      }
    }
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return diagnostics_;
  }

 private:
  enum class SectionKind { kNone, kGeneral, kCompress, kLink, kUnselectable };

  void Add(int line, Diagnostic::Severity severity, std::string text) {
    // Sections that take one setting each meet the same fault: it is told once.
    if (!said_.insert(std::to_string(line) + '\n' + text).second) return;
    diagnostics_.push_back({line, severity, std::move(text)});
  }

  // The line a setting was read from; 0 for a built-in default.
  int LineOf(const SettingSource& source) const {
    const auto found = key_lines_.find(Lower(source.section) + '\n' + Lower(source.key));
    return found == key_lines_.end() ? 0 : found->second;
  }
  int LineOfKey(std::string_view section, std::string_view key) const {
    return LineOf({std::string(section), std::string(key)});
  }

  bool CheckFile() {
    const std::string path = program_dir_ + "Quillox.cfg";
    switch (config_.state()) {
      case ReadResult::kMissing:
        Add(0, Diagnostic::kWarning,
            (EditedConfigurationFile(path) == path
                 ? "no such file: the run looks for it at " + path
                 : "no such file: the run reads it through the link " + path) +
                " and, without it, takes every default");
        break;
      case ReadResult::kUnreadable:
        Add(0, Diagnostic::kError,
            "cannot be read (it is not a readable file): the run takes every default");
        return false;
      case ReadResult::kRead:
        break;
    }
    const std::string_view text = config_.Text();
    const bool nul_bytes = text.substr(0, 512).find('\0') != std::string_view::npos;
    const bool big_endian = text.substr(0, 2) == "\xFE\xFF";
    if (config_.encoding() == ProfileEncoding::kBytes && big_endian) {
      Add(0, Diagnostic::kWarning,
          "the file is UTF-16BE (big-endian: it begins with the mark FE FF), which the run does "
          "not convert: it reads it as bytes and finds none of its keys; save it as plain text, "
          "or as UTF-16LE with its mark");
    } else if (config_.encoding() == ProfileEncoding::kBytes && nul_bytes) {
      Add(0, Diagnostic::kWarning,
          "the file holds NUL bytes, as UTF-16 without its byte-order mark would: the run reads it as "
          "bytes and finds none of its keys; save it as plain text, or as UTF-16 with the mark");
    }
    if (config_.encoding() == ProfileEncoding::kUtf8WithMark &&
        (nul_bytes || big_endian || text.substr(0, 2) == "\xFF\xFE")) {
      Add(0, Diagnostic::kWarning,
          "the file begins with a UTF-8 byte-order mark, and UTF-16 text follows it (it was "
          "converted twice): the run skips the mark, reads the rest as bytes and finds none of its "
          "keys; save it as plain text");
    } else if (config_.encoding() == ProfileEncoding::kUtf8WithMark) {
      Add(1, Diagnostic::kNote, "the file begins with a UTF-8 byte-order mark, which the run skips");
    } else if (config_.encoding() == ProfileEncoding::kUtf16) {
      Add(1, Diagnostic::kNote,
          kDirSeparator == '/' ? "the file is UTF-16: the run reads it converted to UTF-8"
                               : "the file is UTF-16: the run reads it converted to the ANSI code page");
    }
    CheckLineEnds(text);
    return true;
  }

  // A carriage return ends a line only before a line feed: one alone is part
  // of the line, and so is all that follows it up to the next line feed.
  void CheckLineEnds(std::string_view text) {
    int line = 1;
    int first = 0;
    int lines = 0;
    bool counted = false;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        counted = false;
      } else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] != '\n' && !counted) {
        if (first == 0) first = line;
        ++lines;
        counted = true;
      }
    }
    if (first == 0) return;
    if (text.find('\n') == std::string_view::npos) {
      Add(0, Diagnostic::kWarning,
          "the lines end in a carriage return alone (old Macintosh line ends): the run reads the "
          "whole file as one line and finds none of its keys; save it with LF or CR LF line ends");
      return;
    }
    Add(first, Diagnostic::kWarning,
        "a carriage return stands inside the line, not before a line feed: the run reads the text "
        "after it as part of this line" +
            (lines > 1 ? "; " + std::to_string(lines - 1) + " more lines hold one too"
                       : std::string()));
  }

  void WalkLines() {
    std::string section;
    SectionKind kind = SectionKind::kNone;
    bool first_of_its_name = true;
    std::map<std::string, int> section_lines;
    std::map<std::string, int> keys_here;
    ProfileCursor cursor(config_.Text());
    for (ProfileLine line; cursor.Next(&line);) {
      const int number = cursor.line_number();
      switch (line.kind) {
        case ProfileLine::kBlank:
        case ProfileLine::kComment:
          break;
        case ProfileLine::kSection: {
          section = std::string(line.name);
          keys_here.clear();
          const auto [first, inserted] = section_lines.emplace(Lower(section), number);
          first_of_its_name = inserted;
          if (!inserted) {
            Add(number, Diagnostic::kWarning,
                "section [" + section + "] again, first at line " + std::to_string(first->second) +
                    ": only the first is read, and nothing of this one");
          }
          kind = SectionKindOf(section);
          if (kind == SectionKind::kUnselectable && inserted) ReportUnselectable(number, section);
          if (kind == SectionKind::kLink && inserted) link_sections_.push_back(section);
          break;
        }
        case ProfileLine::kUnclosedSection:
          Add(number, Diagnostic::kWarning,
              kind == SectionKind::kNone
                  ? "'[' without ']': the line is ignored"
                  : "'[' without ']': the line is ignored, and the lines below it stay in [" +
                        section + "]");
          break;
        case ProfileLine::kNoEquals:
          Add(number, Diagnostic::kWarning,
              kind == SectionKind::kNone ? "text before the first section: the line is ignored"
                                         : "no '=' on the line: it is ignored");
          break;
        case ProfileLine::kEntry: {
          if (kind == SectionKind::kNone) {
            Add(number, Diagnostic::kWarning, "a key before the first section: the line is ignored");
            break;
          }
          if (!first_of_its_name) break;
          const auto [first, inserted] = keys_here.emplace(Lower(line.name), number);
          if (!inserted) {
            Add(number, Diagnostic::kWarning,
                Quoted(line.name) + " again in [" + section + "], first at line " +
                    std::to_string(first->second) + ": only the first counts");
            break;
          }
          key_lines_[Lower(section) + '\n' + Lower(line.name)] = number;
          CheckEntry(number, section, kind, line);
          break;
        }
      }
    }
  }

  static SectionKind SectionKindOf(const std::string& name) {
    if (NamesEqual(name, kGeneralSection)) return SectionKind::kGeneral;
    if (NamesEqual(name, kCompressSection)) return SectionKind::kCompress;
    return AddressSelecting(name) ? SectionKind::kLink : SectionKind::kUnselectable;
  }

  void ReportUnselectable(int line, const std::string& name) {
    std::string text = "no address selects a section [" + name + "]";
    const std::string likely = LikelySectionName(name);
    if (!likely.empty()) text += "; did you mean [" + likely + "]?";
    text += " Link sections are named zone:net/node.point, zone:net/node.*, zone:net/*.* or zone:*/*.*,"
            " in decimal without leading zeros";
    Add(line, Diagnostic::kWarning, text);
  }

  void CheckEntry(int line, const std::string& section, SectionKind kind, const ProfileLine& entry) {
    CheckValueForm(line, entry);
    if (kind == SectionKind::kCompress) return;
    const ConfigKey* key = KnownKey(entry.name);
    if (!key) {
      std::vector<std::string> names;
      for (const ConfigKey* known : kKnownKeys) names.push_back(known->name);
      const std::string likely = NearestName(entry.name, names);
      Add(line, Diagnostic::kWarning,
          "unknown key " + Quoted(entry.name) + ": the run never reads it" +
              (likely.empty() ? "" : "; did you mean " + Quoted(likely) + "?"));
      return;
    }
    if (key->place == KeyPlace::kGeneral && kind != SectionKind::kGeneral) {
      Add(line, Diagnostic::kWarning,
          Quoted(key->name) + " is read in [general] only: " + ReaderOf(*key) +
              " never reads it in [" + section + "]");
      return;
    }
    const std::string value(entry.value.substr(0, kMaxValueLength));
    if (key->type == KeyType::kNumber) CheckNumber(line, *key, value);
    if (key == &kLogCharsetKey) CheckLogCharset(line, value);
    if (key == &kArcExtensionKey) CheckArcExtension(line, value);
    if (key == &kLogFileKey || key == &kDeleteLogFileKey) CheckSwitch(line, *key, value, kNoLog);
    if (key == &kRepackFlagKey || key == &kDefaultRepackFlagKey) CheckSwitch(line, *key, value, kNoFlag);
  }

  void CheckValueForm(int line, const ProfileLine& entry) {
    if (entry.value.size() != entry.written_value.size()) {
      const char quote = entry.written_value.front();
      const bool inner_quote = entry.value.find(quote) != std::string_view::npos;
      Add(line, inner_quote ? Diagnostic::kWarning : Diagnostic::kNote,
          std::string("the value begins and ends with '") + quote + "'" +
              ": the run removes both and reads " + Quoted(entry.value) +
              (inner_quote ? "; quote only the word that needs it, and do not end the value on a quote"
                           : ""));
    }
    if (entry.value.size() > kMaxValueLength) {
      Add(line, Diagnostic::kWarning,
          "the value is " + std::to_string(entry.value.size()) + " characters long: the run reads only its first " +
              std::to_string(kMaxValueLength));
    }
  }

  void CheckNumber(int line, const ConfigKey& key, const std::string& value) {
    const std::optional<int32_t> number = ParseInteger(value);
    if (!number) {
      int32_t fallback = 0;
      if (&key == &kDefaultArcSizeKey) fallback = -1;
      if (&key == &kArcSizeKey) fallback = general_.default_arc_size;
      if (&key == &kBusyTimeoutKey) fallback = 12;
      if (&key == &kArcTimeoutKey) fallback = static_cast<int32_t>(general_.arc_timeout);
      if (&key == &kQueueHorizonKey) fallback = kDefaultQueueHorizon;
      std::string text = Quoted(value) + " is not a number";
      if (value.find(';') != std::string::npos) text += " (a comment must stand on a line of its own)";
      text += ": " + ReaderOf(key) + " takes " + std::to_string(fallback) + " for " + key.name +
              " instead";
      Add(line, Diagnostic::kWarning, text);
      return;
    }
    if (&key == &kMaxAgeKey && *number < 0) {
      Add(line, Diagnostic::kWarning, "a negative MaxAge deletes nothing, as 0 does");
    }
    if (&key == &kArcTimeoutKey && *number < 0) {
      Add(line, Diagnostic::kWarning, "a negative ArcTimeout sets no limit, as 0 does");
    }
    if (&key == &kQueueHorizonKey && *number < 1) {
      Add(line, Diagnostic::kWarning,
          "a QueueHorizon below 1 would warn of a bundle only once the purge may have deleted it: "
          "quillox-check --queue takes 1");
    }
    if (&key == &kQueueHorizonKey && *number > kLongestQueueHorizon) {
      Add(line, Diagnostic::kWarning,
          "a QueueHorizon of more than a year: quillox-check --queue takes " +
              std::to_string(kLongestQueueHorizon));
    }
  }

  // Who reads the key: the run, or for QueueHorizon the queue report alone.
  static std::string ReaderOf(const ConfigKey& key) {
    return &key == &kQueueHorizonKey ? "quillox-check --queue" : "the run";
  }

  void CheckLogCharset(int line, const std::string& value) {
    if (ParseCharset(value) == Charset::kUtf8 || NamesEqual(value, "CP866")) return;
    Add(line, Diagnostic::kWarning,
        "unknown LogCharset " + Quoted(value) + ": the logs are written in code page 866 (CP866); "
        "the other value is UTF-8");
  }

  void CheckArcExtension(int line, const std::string& value) {
    if (value.empty()) {
      Add(line, Diagnostic::kWarning, "ARCextension is empty: the run takes Z as the highest letter");
      return;
    }
    const unsigned char highest = static_cast<unsigned char>(HighestLetter(AsciiUpper(value)));
    if (highest < '0') {
      Add(line, Diagnostic::kWarning,
          "ARCextension ends in " + Quoted(std::string(1, static_cast<char>(highest))) +
              ", which gives no extension letter: with an ARCsize, bundles are named without an extension");
    }
  }

  void CheckSwitch(int line, const ConfigKey& key, const std::string& value, const char* off) {
    if (value != off && NamesEqual(value, off)) {
      Add(line, Diagnostic::kWarning,
          Quoted(value) + " is a file name here: only " + Quoted(off) + ", exactly, switches " +
              key.name + " off");
    }
  }

  struct Link {
    std::string section;
    LinkSettings settings;
    LinkSources sources;
  };

  // The settings of every link section a run reads: the selectable ones and GENERAL.
  void ReadLinks() {
    std::vector<std::string> sections = link_sections_;
    sections.push_back(kGeneralChoice);
    for (const std::string& section : sections) {
      Link link{section, {}, {}};
      link.settings = ReadLinkSettings(config_, section, general_, &link.sources);
      links_.push_back(std::move(link));
    }
  }

  void CheckArchivers() {
    if (general_.default_arc_command_source.section.empty()) {
      Add(LineOf(general_.default_arc_source), Diagnostic::kWarning,
          "[compress] has no " + Quoted(general_.default_arc) +
              ": every link without an archiver of its own gets the built-in command " +
              kBuiltInArcCommand);
    }
    std::map<std::string, int> commands;  // each command once, at the line it comes from
    commands.emplace(general_.default_arc_command, CommandLine(general_.default_arc_command_source,
                                                               general_.default_arc_source));
    for (const Link& link : links_) {
      commands.emplace(link.settings.arc_command,
                       CommandLine(link.sources.arc_command, link.sources.arc));
      // Only an arc of the section's own: a DefaultARC without its entry is reported above.
      if (link.sources.arc.key != kArcKey.name || config_.Find(kCompressSection, link.settings.arc)) {
        continue;
      }
      Add(LineOf(link.sources.arc), Diagnostic::kWarning,
          "[compress] has no " + Quoted(link.settings.arc) + ": the run uses " +
              (general_.default_arc_command_source.section.empty()
                   ? std::string("the built-in command ") + kBuiltInArcCommand
                   : "the command of DefaultARC (" + Quoted(general_.default_arc) + ")"));
    }
    for (const auto& [command, line] : commands) {
      ReportUnmatchedQuote(line, command);
      const ProgramLookup program = FindProgram(command);
      if (!program.problem.empty()) {
        Add(line, Diagnostic::kError,
            "the archiver " + Quoted(program.path) + " cannot be started: " + program.problem +
                "; every run that uses it ends with exit code 255");
        continue;
      }
      if (program.relative && !IsAbsolutePath(program.path)) {
        Add(line, Diagnostic::kWarning,
            "the archiver " + Quoted(program.path) +
                " is found from the current directory: the run looks for it from the tosser's, "
                "which may be another; give its full path");
        continue;
      }
      if (program.relative) {
        Add(line, Diagnostic::kWarning,
            "the archiver is found as " + program.path +
                " after a PATH element relative to the current directory: from the tosser's, "
                "another program of its name may come first; give its full path");
        continue;
      }
      if (program.through_path) {
        Add(line, Diagnostic::kWarning,
            "the archiver is found through PATH, as " + program.path +
                ": cron's and the tosser's PATH may differ from this one; give its full path");
      }
      places_.push_back({UserPlace::kProgram, line, program.path, ""});
    }
  }

  void ReportUnmatchedQuote(int line, const std::string& command) {
    const size_t quotes = std::count(command.begin(), command.end(), '"');
    if (quotes % 2 == 0) return;
    const size_t last = command.rfind('"');
    Add(line, Diagnostic::kWarning,
        "the archiver command has a '\"' without its closing one, before " +
            Quoted(command.substr(last + 1)) +
            (kDirSeparator == '/'
                 ? ": the run passes all the rest of the command, blanks included, as one word"
                 : ": the archiver takes all the rest of its command line, the bundle's path and "
                   "the packets included, as one word"));
  }

  // The line of an archiver command: its [compress] entry, or the name that fell back to the built-in one.
  int CommandLine(const SettingSource& command, const SettingSource& name) const {
    const int line = LineOf(command);
    return line != 0 ? line : LineOf(name);
  }

  void CheckFileboxes() {
    std::set<std::string> checked;
    const auto check = [&](const std::string& section, const SettingSource& source,
                           const std::string& filebox_template, const std::string& arc_command) {
      if (!checked.insert(filebox_template + '\n' + arc_command + '\n' + section).second) return;
      const int line = LineOf(source);
      const std::optional<LinkAddress> selecting = AddressSelecting(section);
      const LinkAddress sample = selecting ? *selecting : LinkAddress{2, 463, 52, 0};
      const std::string filebox = ExpandFileBoxTemplate(filebox_template, sample);
      if (filebox.empty()) {
        Add(line, Diagnostic::kError,
            "the filebox is empty: runs for these links end with exit code 1 and pack nothing");
        return;
      }
      ReportStrayMacros(line, filebox);
      if (ForeignSeparators(filebox)) {
        Add(line, Diagnostic::kError,
            "'\\' is no directory separator here: the run makes a directory named " +
                Quoted(filebox) +
                (IsAbsolutePath(filebox) ? "" : " in the tosser's current directory") +
                "; write the path with '/'");
        return;
      }
      // An exact section knows its address, and so its whole filebox; elsewhere
      // only the levels above the first macro are the same for every link.
      const bool exact = selecting && section.find('*') == std::string::npos;
      if (const std::string refused =
              RefusedPathPart(exact ? filebox : WithoutMacroLevels(filebox_template));
          !refused.empty()) {
        Add(line, Diagnostic::kError,
            "the filebox " + filebox + " cannot be created: " + refused +
                "; every run for these links fails");
        return;
      }
      if (!IsAbsolutePath(filebox)) {
        Add(line, Diagnostic::kWarning,
            "the filebox " + filebox + " is relative to the tosser's current directory");
        return;
      }
      const std::string varying = exact ? std::string() : FixedPart(filebox_template);
      if (!varying.empty()) {
        CheckAboveVaryingLevels(line, varying);
        return;
      }
      const bool one_box = exact || filebox_template.find('@') == std::string::npos;
      places_.push_back({one_box ? UserPlace::kFilebox : UserPlace::kBoxes, line,
                         one_box ? filebox : ParentOf(filebox),
                         filebox_template.substr(ParentOf(filebox_template).size())});
      if (exact && IsDirectory(filebox)) {
        if (!CanWriteDirectory(filebox)) {
          Add(line, Diagnostic::kError,
              "the filebox " + filebox +
                  " cannot be written: the archiver cannot write the bundle");
        }
        return;
      }
      const std::string parent = ParentOf(filebox);
      if (!IsDirectory(parent)) {
        ReportMissingLevels(line, parent,
                            "the directory " + parent + " above the filebox does not exist");
      } else if (!CanWriteDirectory(parent)) {
        Add(line, Diagnostic::kError,
            "the directory " + parent + " above the filebox cannot be written: the run cannot create "
            "the filebox");
      } else if (IsSystemDirectory(parent)) {
        Add(line, Diagnostic::kWarning,
            "the fileboxes go into " + parent + ", a system directory where no mailer looks");
      }
    };
    check(kGeneralChoice, general_.default_filebox_source, general_.default_filebox,
          general_.default_arc_command);
    for (const Link& link : links_) {
      check(link.section, link.sources.filebox, link.settings.filebox, link.settings.arc_command);
    }
  }

  // The fixed directory above the levels that a macro names, when a macro
  // stands above the filebox's own level; empty otherwise.
  static std::string FixedPart(const std::string& filebox_template) {
    const std::string parent = ParentOf(filebox_template);
    const size_t macro = parent.find('@');
    if (macro == std::string::npos) return std::string();
    return ParentOf(parent.substr(0, macro));
  }

  void CheckAboveVaryingLevels(int line, const std::string& fixed) {
    if (fixed.empty() || IsDirectory(fixed)) return;
    ReportMissingLevels(
        line, fixed,
        "the directory " + fixed + ", above the levels that the macros name, does not exist");
  }

  // Levels above a filebox that do not exist, from `missing` on: the run
  // creates every missing level, where the nearest directory that is there
  // lets it.
  void ReportMissingLevels(int line, const std::string& missing, const std::string& what) {
    const std::string nearest = NearestExistingDirectory(missing);
    if (nearest.empty() && IsAbsolutePath(missing)) {
      Add(line, Diagnostic::kError,
          what + ": no directory above it exists (a drive or a share that is not there), so the run "
                 "cannot create the missing levels and every run for these links fails");
      return;
    }
    if (!nearest.empty() && !CanWriteDirectory(nearest)) {
      Add(line, Diagnostic::kError,
          what + ": the run would create the missing levels in " + nearest +
              ", which cannot be written, so every run for these links fails");
      return;
    }
    Add(line, Diagnostic::kNote, what + ": the run creates the missing levels");
  }

  // The path's levels that hold no "@", the others emptied.
  static std::string WithoutMacroLevels(const std::string& path) {
    std::string fixed;
    size_t start = 0;
    for (size_t end = 0; end <= path.size(); ++end) {
      if (end < path.size() && !IsDirectoryDelimiter(path[end])) continue;
      const std::string level = path.substr(start, end - start);
      if (level.find('@') == std::string::npos) fixed += level;
      if (end < path.size()) fixed += path[end];
      start = end + 1;
    }
    return fixed;
  }

  void ReportStrayMacros(int line, const std::string& filebox) {
    std::vector<std::string> macros;
    for (const char* macro : kFileBoxMacros) macros.push_back(macro);
    for (size_t at = filebox.find('@'); at != std::string::npos; at = filebox.find('@', at + 1)) {
      size_t end = at + 1;
      while (end < filebox.size() && std::isalpha(static_cast<unsigned char>(filebox[end]))) ++end;
      if (end == at + 1) continue;
      const std::string word = filebox.substr(at, end - at);
      const bool second_use =
          std::any_of(macros.begin(), macros.end(),
                      [&word](const std::string& macro) { return NamesEqual(word, macro); });
      const std::string likely = second_use ? std::string() : NearestName(word, macros);
      if (likely.empty()) {
        Add(line, Diagnostic::kWarning,
            Quoted(word) +
                " stays in the filebox path as written: it is no macro, or a macro's second use");
        continue;
      }
      Add(line, Diagnostic::kError,
          Quoted(word) +
              " is no macro and stays in the filebox path as written, so the links that take "
              "this filebox share one box; did you mean " +
              Quoted(likely) + "?");
    }
  }

  void CheckLogs() {
    const struct {
      const ConfigKey& key;
      const std::string& path;
    } logs[] = {{kLogFileKey, general_.log_file}, {kDeleteLogFileKey, general_.delete_log_file}};
    for (const auto& log : logs) {
      if (log.path == kNoLog) continue;
      const int line = LineOfKey(kGeneralSection, log.key.name);
      const std::optional<std::string> written = config_.Find(kGeneralSection, log.key.name);
      if (written && written->empty()) {
        Add(line, Diagnostic::kWarning,
            std::string(log.key.name) + " is empty: the run takes the program directory itself, which "
            "is no file, and writes no log");
        continue;
      }
      places_.push_back({UserPlace::kLog, line, log.path, ""});
      if (written && !HasDirectoryPart(*written) && IsSystemDirectory(program_dir_)) {
        Add(line, Diagnostic::kWarning,
            "the log goes beside the program, into " + log.path +
                ", a system directory: give a full path, such as one under /var/log");
        continue;
      }
      CheckDirectoryOf(line, log.path, "the run writes no log there");
    }
  }

  void CheckRepackFlags() {
    std::set<std::string> checked;
    const auto check = [&](const SettingSource& source, const std::string& flag) {
      if (flag == kNoFlag || !checked.insert(flag).second) return;
      const int line = LineOf(source);
      if (flag.empty()) {
        Add(line, Diagnostic::kWarning, "the repack flag is empty: the run writes no flag");
        return;
      }
      places_.push_back({UserPlace::kFlag, line, flag, ""});
      CheckDirectoryOf(line, flag, "the run cannot write the flag, and the mailer is never told");
    };
    check(general_.default_repack_flag_source, general_.default_repack_flag);
    for (const Link& link : links_) check(link.sources.repack_flag, link.settings.repack_flag);
  }

  void CheckOutbound() {
    if (general_.outbound.empty()) {
      std::set<int> lines;
      for (const Link& link : links_) {
        if (link.settings.arc_size == -1 || !lines.insert(LineOf(link.sources.arc_size)).second) continue;
        Add(LineOf(link.sources.arc_size), Diagnostic::kWarning,
            "bundles are added to, and no Outbound is set: nothing tells the run that a mailer is "
            "sending a bundle, and a mailer sending this filebox can still lose what was added; set "
            "Outbound and OutboundZone as the mailer's domain line gives them");
      }
      return;
    }
    const int line = LineOfKey(kGeneralSection, kOutboundKey.name);
    if (!IsDirectory(general_.outbound)) {
      Add(line, Diagnostic::kError,
          "the outbound " + general_.outbound + " does not exist: the run can take no busy flag, and "
          "so adds to no bundle and deletes none");
    }
    if (!config_.Find(kGeneralSection, kOutboundZoneKey.name)) {
      Add(line, Diagnostic::kWarning,
          "no OutboundZone: the run looks for every zone's busy flags in the outbound itself, none in "
          "outbound.zzz; give the zone of the mailer's domain line");
    }
  }

  void CheckDirectoryOf(int line, const std::string& path, const std::string& consequence) {
    if (ForeignSeparators(path)) {
      Add(line, Diagnostic::kWarning,
          "'\\' is no directory separator here: the run takes " + Quoted(path) +
              " for one file name" +
              (IsAbsolutePath(path) ? "" : " in the tosser's current directory") +
              "; write the path with '/'");
      return;
    }
    if (!IsAbsolutePath(path)) {
      Add(line, Diagnostic::kWarning, path + " is relative to the tosser's current directory");
      return;
    }
    const std::string dir = ParentOf(path);
    if (!IsDirectory(dir)) {
      Add(line, Diagnostic::kWarning, "the directory " + dir + " does not exist: " + consequence);
    } else if (!CanWriteDirectory(dir)) {
      Add(line, Diagnostic::kWarning, "the directory " + dir + " cannot be written: " + consequence);
    }
  }

  ConfigFile& config_;
  const std::string program_dir_;
  GeneralSettings general_;
  std::vector<std::string> link_sections_;  // the selectable ones, first of each name
  std::vector<Link> links_;
  std::map<std::string, int> key_lines_;    // "section\nkey", lower case, of the keys the run reads
  const UserAccount* user_;
  Ownerships& files_;
  std::vector<UserPlace> places_;  // what --user looks at
  std::vector<Diagnostic> diagnostics_;
  std::set<std::string> said_;
};

}  // namespace

std::vector<Diagnostic> CheckConfiguration(ConfigFile& config, const std::string& program_dir,
                                           const UserAccount* user, Ownerships& files) {
  return ConfigChecker(config, program_dir, user, files).Check();
}

std::string EditedConfigurationFile(const std::string& path) {
  const std::vector<std::string> chain = LinkChain(path);
  return chain.size() > 1 ? chain.back() : path;
}

std::string FormatDiagnostic(const std::string& path, const Diagnostic& diagnostic) {
  static const char* const kSeverities[] = {"note", "warning", "error"};
  std::string text = path;
  if (diagnostic.line > 0) text += ":" + std::to_string(diagnostic.line);
  return text + ": " + kSeverities[diagnostic.severity] + ": " + Printable(diagnostic.text);
}

}  // namespace quillox
