#include "check/config_check.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "bundle/bundle_name.h"
#include "check/printable.h"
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
  ConfigChecker(ConfigFile& config, const std::string& program_dir)
      : config_(config), program_dir_(program_dir) {}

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
    std::stable_sort(diagnostics_.begin(), diagnostics_.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    return diagnostics_;
  }

 private:
  enum class SectionKind { kNone, kGeneral, kCompress, kLink, kUnselectable };

  void Add(int line, Diagnostic::Severity severity, std::string text) {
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
            "no such file: the run looks for it at " + path + " and, without it, takes every default");
        break;
      case ReadResult::kUnreadable:
        Add(0, Diagnostic::kError,
            "cannot be read (it is not a readable file): the run takes every default");
        return false;
      case ReadResult::kRead:
        break;
    }
    const std::string_view text = config_.Text();
    if (config_.encoding() == ProfileEncoding::kBytes &&
        text.substr(0, 512).find('\0') != std::string_view::npos) {
      Add(0, Diagnostic::kWarning,
          "the file holds NUL bytes, as UTF-16 without its byte-order mark would: the run reads it as "
          "bytes and finds none of its keys; save it as plain text, or as UTF-16 with the mark");
    }
    if (config_.encoding() == ProfileEncoding::kUtf8WithMark) {
      Add(1, Diagnostic::kNote, "the file begins with a UTF-8 byte-order mark, which the run skips");
    } else if (config_.encoding() == ProfileEncoding::kUtf16) {
      Add(1, Diagnostic::kNote,
          kDirSeparator == '/' ? "the file is UTF-16: the run reads it converted to UTF-8"
                               : "the file is UTF-16: the run reads it converted to the ANSI code page");
    }
    return true;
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
          Quoted(key->name) + " is read in [general] only: the run never reads it in [" + section + "]");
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
      if (&key == &kArcTimeoutKey) fallback = static_cast<int32_t>(general_.arc_timeout);
      std::string text = Quoted(value) + " is not a number";
      if (value.find(';') != std::string::npos) text += " (a comment must stand on a line of its own)";
      text += ": the run takes " + std::to_string(fallback) + " for " + key.name + " instead";
      Add(line, Diagnostic::kWarning, text);
      return;
    }
    if (&key == &kMaxAgeKey && *number < 0) {
      Add(line, Diagnostic::kWarning, "a negative MaxAge deletes nothing, as 0 does");
    }
    if (&key == &kArcTimeoutKey && *number < 0) {
      Add(line, Diagnostic::kWarning, "a negative ArcTimeout sets no limit, as 0 does");
    }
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
      const ProgramLookup program = FindProgram(command);
      if (program.problem.empty()) continue;
      Add(line, Diagnostic::kError,
          "the archiver " + Quoted(program.path) + " cannot be started: " + program.problem +
              "; every run that uses it ends with exit code 255");
    }
  }

  // The line of an archiver command: its [compress] entry, or the name that fell back to the built-in one.
  int CommandLine(const SettingSource& command, const SettingSource& name) const {
    const int line = LineOf(command);
    return line != 0 ? line : LineOf(name);
  }

  void CheckFileboxes() {
    std::set<std::string> checked;
    const auto check = [&](const std::string& section, const SettingSource& source,
                           const std::string& filebox_template) {
      if (!checked.insert(filebox_template).second) return;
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
      const std::string parent = DirectoryPart(filebox_template);
      if (parent.find('@') != std::string::npos) return;  // differs from link to link
      if (!IsAbsolutePath(filebox)) {
        Add(line, Diagnostic::kWarning,
            "the filebox " + filebox + " is relative to the tosser's current directory");
        return;
      }
      if (!IsDirectory(parent)) {
        Add(line, Diagnostic::kError,
            "the directory " + parent + " above the filebox does not exist: the run creates only the "
            "filebox itself, so the archiver cannot write the bundle");
      } else if (!CanWriteDirectory(parent)) {
        Add(line, Diagnostic::kError,
            "the directory " + parent + " above the filebox cannot be written: the run cannot create "
            "the filebox");
      } else if (IsSystemDirectory(parent)) {
        Add(line, Diagnostic::kWarning,
            "the fileboxes go into " + parent + ", a system directory where no mailer looks");
      }
    };
    check(kGeneralChoice, general_.default_filebox_source, general_.default_filebox);
    for (const Link& link : links_) check(link.section, link.sources.filebox, link.settings.filebox);
  }

  void ReportStrayMacros(int line, const std::string& filebox) {
    for (size_t at = filebox.find('@'); at != std::string::npos; at = filebox.find('@', at + 1)) {
      size_t end = at + 1;
      while (end < filebox.size() && std::isalpha(static_cast<unsigned char>(filebox[end]))) ++end;
      if (end == at + 1) continue;
      Add(line, Diagnostic::kWarning,
          Quoted(filebox.substr(at, end - at)) +
              " stays in the filebox path as written: it is no macro, or a macro's second use");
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
      CheckDirectoryOf(line, flag, "the run cannot write the flag, and the mailer is never told");
    };
    check(general_.default_repack_flag_source, general_.default_repack_flag);
    for (const Link& link : links_) check(link.sources.repack_flag, link.settings.repack_flag);
  }

  void CheckDirectoryOf(int line, const std::string& path, const std::string& consequence) {
    if (!IsAbsolutePath(path)) {
      Add(line, Diagnostic::kWarning, path + " is relative to the tosser's current directory");
      return;
    }
    const std::string dir = DirectoryPart(path);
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
  std::vector<Diagnostic> diagnostics_;
};

}  // namespace

std::vector<Diagnostic> CheckConfiguration(ConfigFile& config, const std::string& program_dir) {
  return ConfigChecker(config, program_dir).Check();
}

std::string FormatDiagnostic(const std::string& path, const Diagnostic& diagnostic) {
  static const char* const kSeverities[] = {"note", "warning", "error"};
  std::string text = path;
  if (diagnostic.line > 0) text += ":" + std::to_string(diagnostic.line);
  return text + ": " + kSeverities[diagnostic.severity] + ": " + Printable(diagnostic.text);
}

}  // namespace quillox
