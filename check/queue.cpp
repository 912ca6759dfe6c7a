/*
 * Reports the mail bundles waiting in the fileboxes that the configuration's templates can give,
 * and those the purge has lately deleted. Each distinct template is walked on disk, and a
 * FileBoxPattern turns the paths found back into link addresses. The boxes are then counted under
 * the settings of the section that a run would select for the address, with a warning where the
 * oldest bundle is overdue. The delete log comes next, its lines picked by date text and its dates
 * read in an order learnt from a sample. Both steps add to one warning count, so the summary is
 * made last.
 */
#include "check/queue.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "check/printable.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/purge.h"
#include "filebox/template.h"
#include "log/run_log.h"
#include "platform/files.h"
#include "platform/text.h"

namespace quillox {

// What the pieces matched so far say of the address.
struct FileBoxPattern::Match {
  // Wider than an address part, so that five decimal or four base 32 digits fit before the check
  // against 65535.
  uint32_t value[4] = {0, 0, 0, 0};
  // True once a piece of either sort, fixed width or not, has given the part a value.
  bool set[4] = {false, false, false, false};
  bool whole[4] = {false, false, false, false};  // from a piece that keeps every digit
};

namespace {

// Stands for a macro in the template while the macros are found.
constexpr char kMacroMark = '\0';

// Returns -1 for whatever is no digit of the base. Only capitals count: a lower-case letter keeps
// the value 36, which no base used here reaches. In base 32, V is 31 and passes, W is 32 and does
// not.
int DigitValue(char c, int base) {
  int value = 36;
  if (c >= '0' && c <= '9') value = c - '0';
  if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
  return value < base ? value : -1;
}

// A path of delimiters alone, such as the root, comes out empty; FindBoxes skips such a template.
std::string StripTrailingDelimiters(std::string path) {
  while (!path.empty() && IsDirectoryDelimiter(path.back())) path.pop_back();
  return path;
}

}  // namespace

// Cuts the template into literal text and digit fields, the pieces that MatchFrom later compares
// with a path in order. The macros are first replaced by one-character marks, then the marked text
// is turned into pieces.
FileBoxPattern::FileBoxPattern(const std::string& filebox_template)
    : template_(StripTrailingDelimiters(filebox_template)) {
  // Each macro found as the expansion finds it: first occurrence, any case,
  // in the path as it stands after the macros before it.
  std::string marked = template_;
  // Runs in step with `marked`: for each character, the index of the macro it stands for, or -1
  // for plain text.
  std::vector<int> macro_at(marked.size(), -1);
  for (size_t i = 0; i < std::size(kFileBoxMacros); ++i) {
    // Made anew on each turn, as the replacement below changes the text and its length.
    std::string upper = AsciiUpper(marked);
    for (size_t j = 0; j < upper.size(); ++j) {
      if (macro_at[j] >= 0) upper[j] = kMacroMark;
    }
    const size_t at = upper.find(kFileBoxMacros[i]);
    if (at == std::string::npos) continue;
    const size_t length = std::char_traits<char>::length(kFileBoxMacros[i]);
    marked.replace(at, length, 1, kMacroMark);
    // The replacement left one character of `length`, so one entry stays and the rest go. For a
    // macro of 7 characters at 10, entries 11 to 16 are erased; otherwise later entries would
    // belong to the wrong characters.
    macro_at.erase(macro_at.begin() + at + 1, macro_at.begin() + at + length);
    macro_at[at] = static_cast<int>(i);
    has_macros_ = true;
  }

  // Joins neighbouring text into one piece, so that a run of plain characters is compared in one
  // step.
  const auto literal = [this](const std::string& text) {
    if (!pieces_.empty() && pieces_.back().kind == Piece::kLiteral) {
      pieces_.back().literal += text;
    } else {
      pieces_.push_back({Piece::kLiteral, text});
    }
  };
  const auto field = [this](Piece::Kind kind, int part, int width = 0) {
    pieces_.push_back({kind, std::string(), part, width});
  };
  for (size_t j = 0; j < marked.size(); ++j) {
    const int macro = macro_at[j];
    if (macro < 0) {
      literal(std::string(1, marked[j]));
    } else if (macro < 12) {
      // The first twelve macros are three groups of four, so the order of kFileBoxMacros matters
      // here: index 6 gives 6 / 4 = 1, base 16, and 6 % 4 = 2, the third address part.
      static const Piece::Kind kKinds[] = {Piece::kDecimal, Piece::kBase16, Piece::kBase32};
      field(kKinds[macro / 4], macro % 4);
    } else if (macro == 12) {  // @STMAIL
      // The digits of three parts run together without a delimiter, so only the fixed widths tell
      // them apart. Three base 32 digits reach 32767 and two reach 1023; a larger part does not
      // fit.
      field(Piece::kBase32Fixed, 0, 2);
      field(Piece::kBase32Fixed, 1, 3);
      field(Piece::kBase32Fixed, 2, 3);
      literal(".");
      field(Piece::kBase32Fixed, 3, 2);
    } else {  // @LTMAIL
      // Four decimal numbers joined by dots, as in 2.5020.1.0.
      for (int part = 0; part < 4; ++part) {
        if (part > 0) literal(".");
        field(Piece::kDecimal, part);
      }
    }
  }
}

// Gives the address whose expansion is exactly `path`, or none. The casts lose nothing, as
// MatchFrom refuses values above 65535. A part that no macro gives stays 0.
std::optional<LinkAddress> FileBoxPattern::AddressOf(const std::string& path) const {
  Match match;
  if (!MatchFrom(0, 0, path, &match)) return std::nullopt;
  return LinkAddress{static_cast<uint16_t>(match.value[0]), static_cast<uint16_t>(match.value[1]),
                     static_cast<uint16_t>(match.value[2]), static_cast<uint16_t>(match.value[3])};
}

// Matches the pieces from `index` on against the path from `at` on, trying the possible lengths of
// a number and calling itself for the rest. When it returns false, `*match` is as the caller left
// it.
bool FileBoxPattern::MatchFrom(size_t index, size_t at, const std::string& path,
                               Match* match) const {
  if (index == pieces_.size()) {
    if (at != path.size()) return false;
    // Settles what the pieces cannot: a second occurrence of a macro, a
    // replacement that made another macro, digits cut off by @STMAIL.
    const LinkAddress address{
        static_cast<uint16_t>(match->value[0]), static_cast<uint16_t>(match->value[1]),
        static_cast<uint16_t>(match->value[2]), static_cast<uint16_t>(match->value[3])};
    return ExpandFileBoxTemplate(template_, address) == path;
  }
  const Piece& piece = pieces_[index];
  if (piece.kind == Piece::kLiteral) {
    // `at` never passes the end of the path, which compare would answer with an exception: it
    // moves only over characters already matched. A remainder shorter than the literal compares
    // unequal.
    return path.compare(at, piece.literal.size(), piece.literal) == 0 &&
           MatchFrom(index + 1, at + piece.literal.size(), path, match);
  }
  // Indexed by the piece's kind, so the entries must keep the order of Piece::Kind. Literals have
  // returned above and never use the 0.
  static const int kBases[] = {0, 10, 16, 32, 32};
  const int base = kBases[piece.kind];
  const bool fixed = piece.kind == Piece::kBase32Fixed;
  // 65535 has five digits in decimal and four in base 16 (FFFF) and base 32 (1VVV), so a longer
  // run cannot be an address part.
  const size_t longest = fixed ? piece.width : piece.kind == Piece::kDecimal ? 5 : 4;
  uint32_t value = 0;
  // Tries the shortest number first. Where the rest of the path does not fit after it, the next
  // turn takes one more digit.
  for (size_t length = 1; length <= longest && at + length <= path.size(); ++length) {
    // Only fixed widths keep leading zeros; refusing them elsewhere keeps the
    // matches of a name of zeros few.
    if (!fixed && length > 1 && path[at] == '0') return false;
    const int digit = DigitValue(path[at + length - 1], base);
    if (digit < 0) return false;
    value = value * base + digit;
    // More digits only make the number larger, so no longer length is worth trying.
    if (value > 65535) return false;
    // A fixed field is matched at its full width only; the shorter turns just gather digits.
    if (fixed && length < longest) continue;
    // Work on a copy, so that a length that fails further on leaves nothing behind for the next
    // one.
    Match next = *match;
    const int part = piece.part;
    if (fixed) {
      // Fixed-width digits may have lost the top of the number: they agree
      // with any other piece, and the expansion decides.
      if (!next.set[part]) next.value[part] = value;
    } else {
      // Goes on instead of giving up, as a longer number may still agree: with the part known to
      // be 12, the path's "12" is first read as 1, then as 12.
      if (next.whole[part] && next.value[part] != value) continue;
      next.value[part] = value;
      next.whole[part] = true;
    }
    next.set[part] = true;
    if (MatchFrom(index + 1, at + length, path, &next)) {
      *match = next;
      return true;
    }
  }
  return false;
}

// How many days a bundle may wait before a warning: the horizon ahead of its deletion, but at
// least one day. MaxAge 30 with horizon 7 gives 23; MaxAge 5 with horizon 7 gives -2, raised to 1.
// A MaxAge of 0 or less gives 7. The subtraction is done in 64 bits so that it cannot overflow.
int64_t WarningDays(int32_t max_age, int32_t horizon) {
  if (max_age <= 0) return 7;
  const int64_t days = int64_t{max_age} - horizon;
  return days < 1 ? 1 : days;
}

// The limit itself counts: a bundle written exactly WarningDays ago is overdue.
bool IsOverdue(const LocalTime& oldest, const LocalTime& now, int32_t max_age, int32_t horizon) {
  return !IsEarlier(AddDays(now, -WarningDays(max_age, horizon)), oldest);
}

namespace {

// The numbers of a text, each with how many digits it has; a number too long
// for any date counts as one that fits none.
struct Number {
  // -1 when the text has more than nine digits, so that range checks refuse it.
  int64_t value = 0;
  size_t digits = 0;
};

std::vector<Number> NumbersOf(std::string_view text) {
  std::vector<Number> numbers;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    Number number;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++number.digits) {
      // Digits after the ninth are counted but not added, which keeps the value small however long
      // the run is. "1234567890" ends with ten digits and becomes -1 below.
      if (number.digits < 9) number.value = number.value * 10 + (text[i] - '0');
    }
    if (number.digits > 9) number.value = -1;
    numbers.push_back(number);
  }
  return numbers;
}

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

// Learns which number of a short date is the day, the month and the year from kSampleDate written
// in that format. A sample written month, day, year gives the order 1, 0, 2.
ShortDateReader::ShortDateReader(std::string_view sample) {
  const std::vector<Number> numbers = NumbersOf(sample);
  if (numbers.size() != 3) return;
  int order[3] = {-1, -1, -1};
  for (int i = 0; i < 3; ++i) {
    const Number& n = numbers[i];
    int part = -1;
    if (n.value == kSampleDate.day) part = 0;
    if (n.value == kSampleDate.month) part = 1;
    if (n.value == kSampleDate.year || n.value == kSampleDate.year % 100) part = 2;
    // A number that is no part of the sample date, or a part seen twice, leaves the order unknown.
    // order_ is written only at the end, so no half-found order is kept.
    if (part < 0 || order[part] >= 0) return;
    order[part] = i;
    if (part == 2) short_year_ = n.value < 100;
  }
  std::copy(std::begin(order), std::end(order), order_);
}

// Reads the date at the learnt places, at midnight, or gives none where the order is unknown or
// the numbers form no date. Numbers after the third, such as a time of day, are ignored.
std::optional<LocalTime> ShortDateReader::Read(std::string_view text, int near_year) const {
  if (order_[0] < 0) return std::nullopt;
  const std::vector<Number> numbers = NumbersOf(text);
  if (numbers.size() < 3) return std::nullopt;
  const int64_t day = numbers[order_[0]].value;
  const int64_t month = numbers[order_[1]].value;
  int64_t year = numbers[order_[2]].value;
  if (short_year_) {
    if (year < 0 || year > 99) return std::nullopt;
    // Puts a two-digit year in the century that brings it nearest to `near_year`. Near 2024, 80
    // becomes 2080, which is over 2074, so 1980. Near 1999, 01 becomes 1901, which is not over
    // 1949, so 2001.
    year += near_year / 100 * 100;
    if (year > near_year + 50) year -= 100;
    if (year <= near_year - 50) year += 100;
  }
  // The month is tested before DaysInMonth is called, which would otherwise index outside its
  // table.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > DaysInMonth(static_cast<int>(year), static_cast<int>(month))) {
    return std::nullopt;
  }
  return LocalTime{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), 0, 0, 0};
}

// Picks the log's lines whose date text equals one of `dates`, in the log's order. Lines of
// another shape or date are passed over without a word.
std::vector<Deletion> RecentDeletions(std::string_view log,
                                      const std::vector<std::pair<std::string, LocalTime>>& dates,
                                      const ShortDateReader& reader) {
  std::vector<Deletion> deletions;
  int number = 0;
  for (size_t start = 0; start < log.size();) {
    size_t end = log.find('\n', start);
    // The last line may lack its newline; `start` then goes past the end and the loop stops.
    if (end == std::string_view::npos) end = log.size();
    std::string_view line = log.substr(start, end - start);
    start = end + 1;
    // Counted before any line is skipped, so the number is the line's place in the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // date,address,name,size,written: the name alone may hold a comma.
    const size_t first = line.find(',');
    // Two commas are taken from the left and two from the right, and the name is what lies
    // between. In "d,a,x,y.WE0,12,w" that leaves "x,y.WE0".
    const size_t second = first == std::string_view::npos ? first : line.find(',', first + 1);
    const size_t last = line.rfind(',');
    // With the last comma at 0, last - 1 would wrap round and search the whole line again.
    const size_t before_last = last == 0 || last == std::string_view::npos
                                   ? std::string_view::npos
                                   : line.rfind(',', last - 1);
    // With only three commas the second from the left is also the second from the right, so the
    // line has no room for a name and is skipped.
    if (second == std::string_view::npos || before_last == std::string_view::npos ||
        before_last <= second) {
      continue;
    }
    const std::string_view date = line.substr(0, first);
    const auto when = std::find_if(dates.begin(), dates.end(),
                                   [date](const auto& known) { return known.first == date; });
    if (when == dates.end()) continue;
    const std::string_view size = line.substr(before_last + 1, last - before_last - 1);
    // A minus sign is let through; anything else that is not a digit means the line is no
    // deletion.
    const std::string_view digits = !size.empty() && size[0] == '-' ? size.substr(1) : size;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    Deletion deletion;
    deletion.line = number;
    deletion.deleted = std::string(date);
    deletion.address = std::string(line.substr(first + 1, second - first - 1));
    deletion.name = std::string(line.substr(second + 1, before_last - second - 1));
    deletion.size = std::string(size);
    deletion.written = std::string(line.substr(last + 1));
    // The year of the deletion settles the century of a two-digit year.
    if (const std::optional<LocalTime> written = reader.Read(deletion.written, when->second.year)) {
      LocalTime deleted = when->second;
      // The written date is at midnight, so the deletion's time of day is dropped too and the
      // difference is in whole days.
      deleted.hour = deleted.minute = deleted.second = 0;
      const int64_t age = SecondsBetween(*written, deleted) / 86400;
      // A file dated after its deletion gets no age; the deletion is still listed.
      if (age >= 0) deletion.age_days = age;
    }
    deletions.push_back(std::move(deletion));
  }
  return deletions;
}

// Gives the largest unit that fits, rounded down: 90000 seconds is "1 day", 7199 is "1 hour".
std::string WaitText(int64_t seconds) {
  if (seconds < 0) return "no time yet (written later than now)";
  if (seconds < 60) return "under a minute";
  const struct {
    int64_t seconds;
    const char* unit;
  } kUnits[] = {{86400, "day"}, {3600, "hour"}, {60, "minute"}};
  for (const auto& u : kUnits) {
    if (seconds < u.seconds) continue;
    const int64_t count = seconds / u.seconds;
    return std::to_string(count) + " " + u.unit + (count == 1 ? "" : "s");
  }
  // Not reached, as from 60 seconds on the minutes fit.
  return std::string();
}

namespace {

// `plural` is the ending to add, not the whole word: "filebox" takes "es". Only a count of 1 goes
// without it.
std::string Count(int64_t count, const std::string& what, const std::string& plural = "s") {
  return std::to_string(count) + " " + what + (count == 1 ? "" : plural);
}

std::string SectionText(const std::string& section) {
  return section == kGeneralChoice ? std::string(kGeneralChoice) : "[" + section + "]";
}

// A template's directories below the last one without a macro: each level
// is either one name or any directory there, as the template has a macro in
// it or not.
struct Level {
  // True where the template has a macro in this level, so that every directory there is tried.
  bool any = false;
  std::string name;  // with the delimiter that follows it, but for the last
};

// Goes down one level per call, adding to `dir`, and calls `found` for each directory reached
// after the last level.
void WalkLevels(const std::string& dir, const std::vector<Level>& levels, size_t index,
                const std::function<void(const std::string& path)>& found) {
  if (index == levels.size()) {
    found(dir);
    return;
  }
  const Level& level = levels[index];
  // The template's own delimiter is put back, since the path must later equal the template's
  // expansion character for character.
  const std::string delimiter =
      index + 1 < levels.size() ? level.name.substr(level.name.size() - 1) : "";
  if (!level.any) {
    const std::string path = dir + level.name;
    // A fixed level in the middle is not tested here; only a fixed last level has to be shown to
    // be a directory.
    if (index + 1 < levels.size() || IsDirectory(path)) WalkLevels(path, levels, index + 1, found);
    return;
  }
  // An empty `dir` means a relative template. The current directory is listed, but no "./" goes
  // into the path, which would then differ from the expansion.
  ListDirectories(dir.empty() ? "." : dir, [&](std::string_view name) {
    WalkLevels(dir + std::string(name) + delimiter, levels, index + 1, found);
  });
}

// Every existing directory that the template can give, by the shape of its
// path alone; `found` sees each one's path.
void WalkTemplate(const std::string& filebox_template,
                  const std::function<void(const std::string& path)>& found) {
  const std::string path = StripTrailingDelimiters(filebox_template);
  // The macros' own letters hold no delimiter, so each level of the template
  // is a level of the path.
  const auto has_macro = [](const std::string& text) {
    const std::string upper = AsciiUpper(text);
    for (const char* macro : kFileBoxMacros) {
      if (upper.find(macro) != std::string::npos) return true;
    }
    return false;
  };
  // For "/mail/@LTMAIL/in" the levels are "/", "mail/", "@LTMAIL/" and "in". The first two become
  // the root, and the walk starts at the third.
  std::vector<Level> levels;
  size_t start = 0;
  // Runs one step past the end to close the last level, which has no delimiter after it.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsDirectoryDelimiter(path[i])) continue;
    const std::string name = path.substr(start, i - start);
    levels.push_back({has_macro(name), path.substr(start, i + 1 - start)});
    start = i + 1;
  }
  // The levels before the first with a macro are one fixed directory.
  std::string root;
  size_t first = 0;
  while (first < levels.size() && !levels[first].any) root += levels[first++].name;
  // Without a macro the template names a single directory, so there is nothing to list.
  if (first == levels.size()) {
    if (IsDirectory(path)) found(path);
    return;
  }
  WalkLevels(root, std::vector<Level>(levels.begin() + first, levels.end()), 0, found);
}

struct QueuedBox {
  std::optional<LinkAddress> address;  // none for a template without macros
  std::string template_section;        // the section whose template names the box
  // Points into the reporter's settings_, whose map entries do not move when others are added.
  const std::string* filebox_template;
};

struct BundleCount {
  int64_t bundles = 0;
  int64_t bytes = 0;
  // Set exactly when `bundles` is above 0, which Run relies on when it dereferences it.
  std::optional<LocalTime> oldest;
};

BundleCount CountBundles(const std::string& box) {
  BundleCount count;
  RealFileSystem().ListFiles(
      box,
      // A name that begins with a dot is a run's private file: never a bundle.
      [](std::string_view name) { return !name.empty() && name[0] != '.' && IsBundleName(name); },
      [&count](const FileInfo& file) {
        ++count.bundles;
        count.bytes += file.size;
        if (!count.oldest || IsEarlier(file.last_write, *count.oldest))
          count.oldest = file.last_write;
      });
  return count;
}

// Gathers the report in its members, which are not cleared, so one object serves for one Run.
class QueueReporter {
 public:
  // general_ has to be filled here, before Settings is first called, as the link settings are read
  // with it.
  QueueReporter(ConfigFile& config, const std::string& program_dir) : config_(config) {
    ReadLogSettings(config_, program_dir, &general_);
    ReadGeneralSettings(config_, program_dir, &general_);
  }

  QueueReport Run() {
    // Must come first: it fills boxes_, which the loop below goes through in the order of the
    // paths.
    FindBoxes();
    // Taken once, so that all boxes and the delete log are measured against the same moment.
    const LocalTime now = CurrentLocalTime();
    const int32_t horizon = ReadQueueHorizon(config_);
    int64_t bundles = 0;
    int64_t bytes = 0;
    for (const auto& [path, box] : boxes_) {
      // The section that selects the address may not be the one whose template found the box. Its
      // settings decide the age limit, as a run for that address would use them.
      const std::string section =
          box.address ? SelectLinkSection(config_, *box.address, log_) : box.template_section;
      const LinkSettings& link = Settings(section);
      const BundleCount count = CountBundles(path);
      bundles += count.bundles;
      bytes += count.bytes;
      const std::string who = box.address ? AddressText(*box.address)
                              : section == kGeneralChoice
                                  ? std::string("the addresses without a section")
                                  : "the links of [" + section + "]";
      std::string line = Printable(path) + ": " + who + ", " + SectionText(section) + ": ";
      if (count.bundles == 0) {
        line += "no bundles";
      } else {
        line += Count(count.bundles, "bundle") + ", " + Count(count.bytes, "byte") +
                ", the oldest waiting " + WaitText(SecondsBetween(*count.oldest, now));
      }
      // The template that found the box gives it for this address.
      if (box.address && link.filebox != *box.filebox_template) {
        // Another template may give another directory for the address; then the bundles here are
        // not where a run would now pack. Trailing delimiters are dropped because the walked paths
        // have none.
        const std::string packs_into =
            StripTrailingDelimiters(ExpandFileBoxTemplate(link.filebox, *box.address));
        if (packs_into != path) line += "; a run for it packs into " + Printable(packs_into);
      }
      report_.lines.push_back(line);
      if (count.oldest && IsOverdue(*count.oldest, now, link.max_age, horizon)) {
        ++warnings_;
        report_.lines.push_back(Printable(path) + ": warning: the oldest bundle has waited " +
                                WaitText(SecondsBetween(*count.oldest, now)) +
                                PurgeText(*count.oldest, now, link.max_age) + ": " +
                                (box.address ? "is " + who + " collecting its mail?"
                                             : "are " + who + " collecting their mail?"));
      }
    }
    // Has to run before the summary is built, as it adds to warnings_.
    const int64_t deleted = ReportDeletions(now, horizon);
    std::string summary = Count(static_cast<int64_t>(boxes_.size()), "filebox", "es") + ", " +
                          Count(bundles, "bundle") + ", " + Count(bytes, "byte") + ", " +
                          Count(warnings_, "warning");
    if (general_.delete_log_file == kNoLog) {
      summary += "; no delete log tells what the purge deleted";
    } else {
      // The earliest date that ReportDeletions looks for, so the summary names the span it
      // covered.
      const std::string since = ShortDateText(AddDays(now, -horizon), general_.log_charset);
      summary += "; the purge deleted " + (deleted == 0 ? "no bundle" : Count(deleted, "bundle")) +
                 " since " + Printable(since);
    }
    report_.lines.push_back(summary);
    report_.warned = warnings_ > 0;
    return report_;
  }

 private:
  // When the purge deletes the oldest bundle, for a warning of it.
  static std::string PurgeText(const LocalTime& oldest, const LocalTime& now, int32_t max_age) {
    // WarningDays gives 7 for such a MaxAge, hence the week in the text.
    if (max_age <= 0) {
      return ", a week or more, and MaxAge " + std::to_string(max_age) + " deletes none";
    }
    // With MaxAge 30 and a bundle 24 days old, six days are left. A negative result means that the
    // limit has passed.
    const int64_t left = SecondsBetween(now, AddDays(oldest, max_age));
    const std::string limit = "MaxAge " + std::to_string(max_age);
    if (left < 0)
      return ", longer than " + limit + ", and the next run packing into the box deletes it";
    return ", and the purge deletes it in " + WaitText(left) + " (" + limit + ")";
  }

  // A warning for each bundle that the delete log, and the rotation before it,
  // says the purge deleted in the last `horizon` days; how many there were.
  int64_t ReportDeletions(const LocalTime& now, int32_t horizon) {
    if (general_.delete_log_file == kNoLog) return 0;
    std::vector<std::pair<std::string, LocalTime>> dates;
    // Both ends are included, so a horizon of 7 gives eight dates, today's among them.
    for (int32_t day = 0; day <= horizon; ++day) {
      const LocalTime date = AddDays(now, -day);
      // The log's dates are compared as text, so they are written here with the log's own
      // character set.
      dates.emplace_back(ShortDateText(date, general_.log_charset), date);
    }
    const ShortDateReader reader(ShortDateText(ShortDateReader::kSampleDate, general_.log_charset));
    int64_t deleted = 0;
    // The rotated log holds the older lines, so reading it first keeps the warnings in order of
    // time.
    for (const std::string& path : {general_.delete_log_file + ".1", general_.delete_log_file}) {
      std::string text;
      const ReadResult read = ReadWholeFile(path, &text);
      // A log that does not exist is no cause for a warning, unlike one that cannot be read.
      // Either way the other file is still tried.
      if (read == ReadResult::kMissing) continue;
      if (read == ReadResult::kUnreadable) {
        ++warnings_;
        report_.lines.push_back(Printable(path) +
                                ": warning: the delete log cannot be read: the bundles that the "
                                "purge deleted are not reported");
        continue;
      }
      for (const Deletion& deletion : RecentDeletions(text, dates, reader)) {
        ++deleted;
        ++warnings_;
        std::string line = Printable(path) + ":" + std::to_string(deletion.line) +
                           ": warning: " + Printable(deletion.address) +
                           " lost mail: the purge deleted " + Printable(deletion.name) + " on " +
                           Printable(deletion.deleted) + ", " + deletion.size +
                           (deletion.size == "1" ? " byte, " : " bytes, ");
        if (deletion.age_days) line += Count(*deletion.age_days, "day") + " old, ";
        line += "written " + Printable(deletion.written);
        report_.lines.push_back(line);
      }
    }
    return deleted;
  }

  // The boxes of every template a run can take: [general]'s own, for the
  // addresses that no section matches, and each link section's.
  void FindBoxes() {
    // [general] comes first, so where a section has the same template, the box is put down to
    // [general].
    std::vector<std::string> sections = {kGeneralChoice};
    for (const std::string& section : config_.ListSections()) {
      if (AddressSelecting(section)) sections.push_back(section);
    }
    std::set<std::string> walked;
    for (const std::string& section : sections) {
      const std::string& filebox_template = Settings(section).filebox;
      // An empty template, or one of delimiters alone, names no box. The insert fails for a
      // template already walked, so equal ones are walked once.
      if (StripTrailingDelimiters(filebox_template).empty() ||
          !walked.insert(filebox_template).second) {
        continue;
      }
      const FileBoxPattern pattern(filebox_template);
      WalkTemplate(filebox_template, [&](const std::string& path) {
        if (!pattern.HasMacros()) {
          // emplace keeps the entry already there when two templates lead to the same path, so the
          // first section stays.
          boxes_.emplace(path, QueuedBox{std::nullopt, section, &filebox_template});
        } else if (const std::optional<LinkAddress> address = pattern.AddressOf(path)) {
          // A directory that fits the template's shape but is no address's expansion is left out.
          boxes_.emplace(path, QueuedBox{address, section, &filebox_template});
        }
      });
    }
  }

  // Reads a section once and keeps the result. The reference stays good while the reporter lives,
  // as entries are neither removed nor moved.
  const LinkSettings& Settings(const std::string& section) {
    auto known = settings_.find(section);
    if (known == settings_.end()) {
      known = settings_.emplace(section, ReadLinkSettings(config_, section, general_)).first;
    }
    return known->second;
  }

  // Held by reference, so the configuration must outlive the reporter.
  ConfigFile& config_;
  GeneralSettings general_;
  RunLog log_;  // never opened: the run's own choice of section, without its lines
  std::map<std::string, LinkSettings> settings_;
  std::map<std::string, QueuedBox> boxes_;  // by path
  // Counts overdue boxes, deletions and unreadable logs together; above 0 it sets the report's
  // `warned`.
  int64_t warnings_ = 0;
  QueueReport report_;
};

}  // namespace

QueueReport ReportQueue(ConfigFile& config, const std::string& program_dir) {
  return QueueReporter(config, program_dir).Run();
}

}  // namespace quillox
