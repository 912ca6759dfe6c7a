/*
 * Runs CheckConfiguration over small configurations and compares its diagnostics, in order, with
 * the expected line, severity and a part of the text. Most cases go through the fixture: Check
 * writes the text into the run's directory, opens it as a ConfigFile and returns the findings, and
 * Expect compares them. One base configuration that draws no diagnostic is extended, cut or
 * prefixed, so that each finding can be put down to the change. The tests of how a file is read
 * write raw bytes instead, to reach byte-order marks, UTF-16 and paths that hold no readable file.
 * The final test needs no files and fixes the one-line form that FormatDiagnostic gives.
 */
#include "check/config_check.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/run_dir.h"
#include "tests/support/immutable_file.h"

namespace quillox {
namespace {

using testing::RunDir;

// A configuration that needs no diagnostic. What a case adds stands in
// [general], from line 9 on, unless it begins a section of its own.
const std::string kClean =
    "[compress]\n"                         // 1
    "A=@ARC\n"                             // 2
    "[2:463/*.*]\n"                        // 3
    "MaxAge=7\n"                           // 4
    "[general]\n"                          // 5
    "LogFile=@DIR/quillox.log\n"           // 6
    "DefaultFileBox=@DIR/boxes/@LTMAIL\n"  // 7
    "DefaultARC=A\n";                      // 8

// One expected diagnostic. A Want holds a single part of the text, so a case that has to prove two
// parts of the same message stands in its table twice.
struct Want {
  int line;
  Diagnostic::Severity severity;
  std::string text;  // a part of the diagnostic's text; "@DIR" stands for the run's directory
};

// GoogleTest builds a new fixture for each TEST_F, so no test sees another's files. The cases in
// one test's table do share run_, and what one of them writes is still there for the next.
class ConfigCheckTest : public ::testing::Test {
 protected:
  ConfigCheckTest() { std::filesystem::create_directory(run_ / "boxes"); }

  // Takes the text by value because it edits it. An empty `program_dir` means that the program
  // lies in the run's directory, which is what a case wants unless it tests the place of the
  // program itself.
  std::vector<Diagnostic> Check(std::string text, const std::string& program_dir = "") {
    // Each search starts again at the front of the text, so the loop ends only because the path
    // put in holds no "@ARC" itself. Keys such as ARCextension are left alone, as they lack the
    // '@'.
    for (size_t at; (at = text.find("@ARC")) != std::string::npos;) text.replace(at, 4, run_.StandIn());
    run_.Config(text);
    ConfigFile config(run_ / "Quillox.cfg");
    // `config` is a local, so the diagnostics returned have to hold their own text and may not
    // point into it.
    return CheckConfiguration(config, program_dir.empty() ? run_.Paths("@DIR/") : program_dir);
  }
  // The comparison is by position: the same findings in another order fail, and so does one
  // finding more or less. The texts need to match in part only, which leaves the rest of the
  // wording free to change.
  void Expect(const std::vector<Want>& want, const std::vector<Diagnostic>& got) {
    // Collects all that was reported, formatted, so that a failure below shows the whole list and
    // not just the entry that differs.
    std::string all;
    for (const Diagnostic& diagnostic : got) all += FormatDiagnostic("Quillox.cfg", diagnostic) + "\n";
    SCOPED_TRACE(all);
    // A fatal assertion leaves this function, so the loop below cannot index `got` past its end.
    // The caller is not left: a table goes on with its next case.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(want[i].line, got[i].line);
      EXPECT_EQ(want[i].severity, got[i].severity);
      // The path marks are replaced in the wanted part too, because the diagnostics hold real
      // paths. An empty part would match any text.
      EXPECT_NE(std::string::npos, got[i].text.find(run_.Paths(want[i].text))) << want[i].text;
    }
  }

  // Being a member, it is built before the constructor's body runs, which already makes a
  // directory in it.
  RunDir run_;
};

// Short names for the tables below, where nearly every row needs one.
constexpr Diagnostic::Severity kNote = Diagnostic::kNote;
constexpr Diagnostic::Severity kWarning = Diagnostic::kWarning;
constexpr Diagnostic::Severity kError = Diagnostic::kError;

TEST_F(ConfigCheckTest, FindsWhatTheRunWouldPassOverInSilence) {
  // Long enough to break two limits at once. The value is cut to 1023 characters, and the last
  // part of what remains is still beyond the 255 bytes of one name, as long as the run's own path
  // takes less than about 760 characters.
  const std::string long_box = "@DIR/boxes/" + std::string(2000, 'x');
  const struct {
    // Text after the eighth line. One row ends without a line feed on purpose, so that an
    // unfinished last line is shown to be read like the others.
    std::string added;
    // An empty list demands silence, which is as strict as a wanted finding: it guards against
    // warnings about settings that are in order.
    std::vector<Want> want;
  } kCases[] = {
      {"", {}},
      {"LogCharset=utf-8\nARCextension=0-9&a-z\nDefaultARCsize=$400\nOutbound=@DIR/boxes\nOutboundZone=2\n"
       "BusyTimeout=24\n",
       {}},
      {"[2:463/52.*]\n[2:463/0.*]\n[2:*/*.*]\n[0:0/0.0]\n[65535:65535/65535.65535]\n", {}},
      // The edges of what is clean.
      {"MaxAge=0\nLogCharset=cp866\nARCextension=0\nDefaultARCsize=-1\n", {}},
      {"[2:5020/*.*]", {}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@ltmail\n", {}},
      // Lines the reader ignores.
      {"no equals here\n", {{9, kWarning, "no '=' on the line"}}},
      {"[broken\n", {{9, kWarning, "'[' without ']': the line is ignored, and the lines below it stay in [general]"}}},
      // Keys the run never reads, and keys it reads only once.
      {"MaxAg=7\n", {{9, kWarning, "unknown key 'MaxAg': the run never reads it; did you mean 'MaxAge'?"}}},
      {"Colour=blue\n", {{9, kWarning, "unknown key 'Colour': the run never reads it"}}},
      {"[2:5020/*.*]\nFilBx=@DIR/x\n", {{10, kWarning, "unknown key 'FilBx': the run never reads it; did you mean 'FileBox'?"}}},
      {"[2:5020/*.*]\nARCextension=0-9\n", {{10, kWarning, "'ARCextension' is read in [general] only"}}},
      {"[2:5020/*.*]\nlogfile=a.log\n", {{10, kWarning, "'LogFile' is read in [general] only"}}},
      {"logfile=other.log\n", {{9, kWarning, "'logfile' again in [general], first at line 6: only the first counts"}}},
      {"[2:463/*.*]\nMaxAge=1\n", {{9, kWarning, "section [2:463/*.*] again, first at line 3: only the first is read"}}},
      {"[General]\n", {{9, kWarning, "section [General] again, first at line 5"}}},
      // Names that no address selects, with what they most likely meant.
      {"[2:463/52]\n", {{9, kWarning, "no address selects a section [2:463/52]; did you mean [2:463/52.0]?"}}},
      {"[*:*/*.*]\n", {{9, kWarning, "no address selects a section [*:*/*.*]; did you mean [general]?"}}},
      {"[2:463/052.0]\n", {{9, kWarning, "[2:463/052.0]; did you mean [2:463/52.0]?"}}},
      {"[2:463/52.*.*]\n", {{9, kWarning, "[2:463/52.*.*]; did you mean [2:463/52.*]?"}}},
      {"[2:463/*.5]\n", {{9, kWarning, "[2:463/*.5]; did you mean [2:463/*.*]?"}}},
      {"[2:463/65536.0]\n", {{9, kWarning, "no address selects a section [2:463/65536.0]"}}},
      {"[compres]\n", {{9, kWarning, "[compres]; did you mean [compress]?"}}},
      // Values the run reads otherwise than they look.
      {"[2:5020/*.*]\nrepackflag=\"@DIR/flag\"\n", {{10, kNote, "the run removes both and reads '@DIR/flag'"}}},
      {"[2:5020/*.*]\nFileBox=\"@DIR/boxes/a\" x \"b\"\n",
       {{10, kWarning, "reads '@DIR/boxes/a\" x \"b'; quote only the word that needs it"}}},
      {"[2:5020/*.*]\nARCsize=1M\n", {{10, kWarning, "'1M' is not a number: the run takes -1 for ARCsize instead"}}},
      {"DefaultARCsize=512\n[2:5020/*.*]\nARCsize=1M\n",
       {{9, kWarning, "bundles are added to, and no Outbound is set"}, {11, kWarning, "the run takes 512 for ARCsize"}}},
      {"[2:5020/*.*]\nMaxAge=7 ; a week\n",
       {{10, kWarning, "'7 ; a week' is not a number (a comment must stand on a line of its own): the run takes 0"}}},
      {"[2:5020/*.*]\nMaxAge=7\rARCsize=1\r\n",
       {{10, kWarning, "a carriage return stands inside the line, not before a line feed: the run reads the text "
                       "after it as part of this line"},
        {10, kWarning, "is not a number: the run takes 0 for MaxAge"}}},
      {"[2:5020/*.*]\nMaxAge=7\rARCsize=1\n;a\rb\n;c\r\rd\n",
       {{10, kWarning, "as part of this line; 2 more lines hold one too"}, {10, kWarning, "is not a number"}}},
      {"[2:5020/*.*]\nMaxAge=7d\n", {{10, kWarning, "'7d' is not a number: the run takes 0 for MaxAge instead"}}},
      {"[2:5020/*.*]\nMaxAge=-1\n", {{10, kWarning, "a negative MaxAge deletes nothing"}}},
      {"[2:5020/*.*]\nArcTimeout=-1\n", {{10, kWarning, "a negative ArcTimeout sets no limit, as 0 does"}}},
      {"[2:5020/*.*]\nArcTimeout=1h\n",
       {{10, kWarning, "'1h' is not a number: the run takes 0 for ArcTimeout instead"}}},
      {"ArcTimeout=30\n[2:5020/*.*]\nArcTimeout=1h\n", {{11, kWarning, "the run takes 30 for ArcTimeout"}}},
      {"[2:5020/*.*]\nFileBox=" + long_box + "\n",
       {{10, kWarning, "characters long: the run reads only its first 1023"},
        {10, kError, " bytes, longer than the 255 a file system allows"}}},
      {"LogCharset=KOI8-R\n", {{9, kWarning, "unknown LogCharset 'KOI8-R': the logs are written in code page 866"}}},
      {"ARCextension=\n", {{9, kWarning, "ARCextension is empty: the run takes Z"}}},
      {"ARCextension=0-9!\n", {{9, kWarning, "ARCextension ends in '!', which gives no extension letter"}}},
      {"DeleteLogFile=No Log\n", {{9, kWarning, "'No Log' is a file name here: only 'no log', exactly, switches"}}},
      // Archivers.
      {"[2:5020/*.*]\narc=RAR\n", {{10, kWarning, "[compress] has no 'RAR': the run uses the command of DefaultARC ('A')"}}},
      {"arc=RAR\n", {{9, kWarning, "[compress] has no 'RAR'"}}},
      // Fileboxes.
      {"[2:5020/*.*]\nFileBox=\n", {{10, kError, "the filebox is empty: runs for these links end with exit code 1"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@BOXNAME\n", {{10, kWarning, "'@BOXNAME' stays in the filebox path as written"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@NET/@NET\n", {{10, kWarning, "'@NET' stays in the filebox path"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@LTMAL\n",
       {{10, kError, "'@LTMAL' is no macro and stays in the filebox path as written, so the links that take this "
                     "filebox share one box; did you mean '@LTMAIL'?"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@Stmial\n", {{10, kError, "did you mean '@STMAIL'?"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/missing/@LTMAIL\n",
       {{10, kNote,
         "the directory @DIR/missing/ above the filebox does not exist: the run creates the "
         "missing "
         "levels"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/missing/@ZONE/@LTMAIL\n",
       {{10, kNote,
         "the directory @DIR/missing/, above the levels that the macros name, does not exist"}}},
      {"[2:5020/*.*]\nFileBox=@DIR/boxes/@ZONE/@LTMAIL\n", {}},
      // An exact section's address is known: so is every level of its filebox.
      {"[2:5020/1.0]\nFileBox=@DIR/boxes/@ZONE/@LTMAIL\n",
       {{10, kNote, "the directory @DIR/boxes/2/ above the filebox does not exist"}}},
      {"[2:5020/1.0]\nFileBox=@DIR/boxes/@NODE\n[2:5020/2.0]\nFileBox=@DIR/boxes/@NODE\n", {}},

      {"[2:5020/*.*]\nFileBox=boxes/@LTMAIL\n", {{10, kWarning, "is relative to the tosser's current directory"}}},
      // Logs and flags.
      {"DeleteLogFile=@DIR/nologs/deleted.log\n",
       {{9, kWarning, "the directory @DIR/nologs/ does not exist: the run writes no log there"}}},
      {"DeleteLogFile=\n", {{9, kWarning, "DeleteLogFile is empty: the run takes the program directory itself"}}},
      {"[2:5020/*.*]\nrepackflag=@DIR/missing/repack.flg\n",
       {{10, kWarning, "the directory @DIR/missing/ does not exist: the run cannot write the flag"}}},
      {"[2:5020/*.*]\nrepackflag=\n", {{10, kWarning, "the repack flag is empty: the run writes no flag"}}},
      // The mailer's outbound and its busy flags.
      {"[2:5020/*.*]\nARCsize=512\n",
       {{10, kWarning, "bundles are added to, and no Outbound is set: nothing tells the run that a mailer is "
                       "sending a bundle, and a mailer sending this filebox can still lose what was added"}}},
      {"[2:5020/*.*]\nARCsize=-1\n", {}},
      {"Outbound=@DIR/outb\nOutboundZone=2\n",
       {{9, kError, "the outbound @DIR/outb does not exist: the run can take no busy flag"}}},
      {"Outbound=@DIR/boxes\n", {{9, kWarning, "no OutboundZone: the run looks for every zone's busy flags in the outbound itself"}}},
      {"[2:5020/*.*]\nOutbound=@DIR/boxes\n", {{10, kWarning, "'Outbound' is read in [general] only"}}},
      {"BusyTimeout=12h\n", {{9, kWarning, "'12h' is not a number: the run takes 12 for BusyTimeout instead"}}},
      {"QueueHorizon=3\n", {}},
      {"QueueHorizon=2d\n",
       {{9, kWarning, "'2d' is not a number: quillox-check --queue takes 2 for QueueHorizon instead"}}},
      {"QueueHorizon=0\n", {{9, kWarning, "a QueueHorizon below 1 would warn of a bundle only once"}}},
      {"QueueHorizon=366\n", {}},
      {"QueueHorizon=400\n", {{9, kWarning, "a QueueHorizon of more than a year: quillox-check --queue takes 366"}}},
      {"QueueHorizn=3\n", {{9, kWarning, "unknown key 'QueueHorizn': the run never reads it; did you mean 'QueueHorizon'?"}}},
      {"[2:5020/*.*]\nQueueHorizon=3\n",
       {{10, kWarning, "'QueueHorizon' is read in [general] only: quillox-check --queue never reads it in [2:5020/*.*]"}}},
  };
  // The rows share one directory, so they also hold the check to creating nothing: several of them
  // expect @DIR/missing/ to be absent, after earlier rows have already named it as a level that a
  // run would make.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.added);
    Expect(c.want, Check(kClean + c.added));
  }
  // Exact sections that take the same default meet the same fault: it is told once.
  std::string missing = kClean + "[2:5020/1.0]\n[2:5020/2.0]\n";
  // Replaces just the five characters of "boxes" in the DefaultFileBox line, which turns it into
  // @DIR/missing/@LTMAIL. The line count does not change.
  missing.replace(missing.find("boxes/@LTMAIL"), 5, "missing");
  Expect({{7, kNote, "the directory @DIR/missing/ above the filebox does not exist"}},
         Check(missing));
  // [general] spelled otherwise is the same section.
  std::string capitals = kClean;
  // Both spellings are nine characters long, so the rest of the text stays where it was.
  capitals.replace(capitals.find("[general]"), 9, "[General]");
  Expect({}, Check(capitals));
}

// Paths whose meaning depends on the system or on the current directory. The Windows cases come
// first and leave the test early; what follows them is for POSIX systems.
TEST_F(ConfigCheckTest, PathsThatWorkOnlyFromSomeDirectoriesOrNowhere) {
  if (!testing::kPosix) {
    // A drive and forward slashes make an absolute path too; a drive that is
    // not there (Wine's Z: is the Linux root) has no directory to make one in.
    std::string missing = "Q:/no-such-dir/";
    while (missing[0] < 'Z' && std::filesystem::exists(missing.substr(0, 3))) ++missing[0];
    // The filebox and the flag are judged differently: a run makes missing levels for a filebox
    // but not for a flag, so this missing directory is a warning about the flag.
    Expect({{10, kWarning, "the directory Z:/no-such-dir/ does not exist: the run cannot write the flag"}},
           Check(kClean + "[2:5020/*.*]\nrepackflag=Z:/no-such-dir/repack.flg\n"));
    // The loop above stops at the first letter from Q on whose root does not exist, or at Z. With
    // Q: and R: present, `missing` is "S:/no-such-dir/". Since no level of it exists, there is
    // nowhere to create the others, and the finding is an error instead of a note.
    Expect({{10, kError,
             "the directory " + missing + " above the filebox does not exist: no directory above it "
             "exists"}},
           Check(kClean + "[2:5020/*.*]\nFileBox=" + missing + "@LTMAIL\n"));
    return;
  }
  const std::string rest = kClean.substr(kClean.find("[2:"));
  // A path that leads to the program from the test's own current directory, and from hardly any
  // other: just what the first case needs to be warned of.
  const std::string relative =
      std::filesystem::relative(run_ / testing::Executable("stand-in"), std::filesystem::current_path()).string();
  for (const char* name : {"7z", "zip"}) {
    testing::WriteFile(run_ / name, "#!/bin/sh\n");
    std::filesystem::permissions(run_ / name, std::filesystem::perms::owner_all);
  }
  const struct {
    std::string text;
    std::vector<Want> want;
  } kCases[] = {
      {"[compress]\nA=" + relative + "\n" + rest,
       {{2, kWarning, "is found from the current directory: the run looks for it from the tosser's"}}},
      {"[compress]\nA=sh -c true\n" + rest, {{2, kWarning, "the archiver is found through PATH, as /"}}},
      {"[compress]\nA=sh -c true\n" + rest, {{2, kWarning, "cron's and the tosser's PATH may differ"}}},
      {kClean + "[2:5020/*.*]\nFileBox=C:\\FIDO\\BOXES\\@LTMAIL\n",
       {{10, kError,
         "'\\' is no directory separator here: the run makes a directory named "
         "'C:\\FIDO\\BOXES\\2.5020.1.1' in the tosser's current directory"}}},
      // The run makes the missing levels, whatever the archiver.
      {"[compress]\nA=@DIR/zip -j\n" + rest + "[2:5020/*.*]\nFileBox=@DIR/missing/deeper/@LTMAIL\n",
       {{10, kNote,
         "the directory @DIR/missing/deeper/ above the filebox does not exist: the run creates "
         "the missing levels"}}},
      {kClean + "DeleteLogFile=C:\\FIDO\\deleted.log\n",
       {{9, kWarning, "the run takes '@DIR/C:\\FIDO\\deleted.log' for one file name; write"}}},
  };
  // The whole configuration serves as the trace, because these cases differ in the archiver's line
  // as well as in what follows it.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Expect(c.want, Check(c.text));
  }
  // The run makes the missing levels only in a directory it may write, whatever the archiver.
  std::filesystem::create_directory(run_ / "locked");
  // The directory has to exist before this, and the cases below depend on its being impossible to
  // write in.
  const testing::ImmutableFile locked(run_ / "locked");
  // If the lock did not take hold, the check would rightly report a note instead of the error, so
  // the test stops here with the real cause.
  ASSERT_TRUE(locked.locked());
  // The answer has to be the same for both archivers, as it is the run and not the archiver that
  // makes the missing levels.
  for (const char* archiver : {"7z a", "zip -j"}) {
    SCOPED_TRACE(archiver);
    // The message names @DIR/locked/, the nearest level that exists, and not @DIR/locked/missing/,
    // because that is where the first new directory would have to be made.
    Expect({{10, kError, "the run would create the missing levels in @DIR/locked/, which cannot be written, so every "
                         "run for these links fails"}},
           Check("[compress]\nA=@DIR/" + std::string(archiver) + "\n" + rest +
                 "[2:5020/*.*]\nFileBox=@DIR/locked/missing/@LTMAIL\n"));
  }
}

// Covers the two ends of the lookup of an archiver: lines that belong to no section, and commands
// that are found in [compress], or built in, but cannot be started.
TEST_F(ConfigCheckTest, FindsLinesBeforeTheFirstSectionAndArchiversThatCannotStart) {
  const struct {
    std::string text;
    std::vector<Want> want;
  } kCases[] = {
      {"junk\n" + kClean, {{1, kWarning, "text before the first section: the line is ignored"}}},
      {"key=value\n" + kClean, {{1, kWarning, "a key before the first section: the line is ignored"}}},
      {"[compress]\nA=" + run_.Paths("@DIR/no-such-archiver") + " -x\n" + kClean.substr(kClean.find("[2:")),
       {{2, kError, "the archiver '@DIR/no-such-archiver' cannot be started"}}},
      {"[compress]\nA=\n" + kClean.substr(kClean.find("[2:")),
       {{2, kError, "the archiver '' cannot be started: the command is empty"}}},
      // Once for DefaultARC, which [general]'s own links take too.
      {kClean.substr(0, kClean.find("A=")) + "B=@ARC\n" + kClean.substr(kClean.find("[2:")),
       {{8, kWarning, "[compress] has no 'A': every link without an archiver of its own gets the built-in"},
        {8, kError, "the archiver 'pkzip.exe' cannot be started"}}},
      // No DefaultARC: every link gets the built-in pkzip command, which no system here has.
      {kClean.substr(0, kClean.find("DefaultARC=")),
       {{0, kWarning, "[compress] has no 'PKZIP': every link without an archiver of its own gets the built-in"},
        {0, kError, "the archiver 'pkzip.exe' cannot be started"}}},
  };
  // Each text is complete, so a case may drop a line of the base configuration, which appending
  // could not do.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Expect(c.want, Check(c.text));
  }
  // The rest needs "#!" lines and execute permissions, which mean nothing to Windows.
  if (!testing::kPosix) return;
  const std::string rest = kClean.substr(kClean.find("[2:"));
  // The quote opens before "a -y" and is not closed, so the blank in it no longer separates words
  // and the two would reach the archiver as one.
  Expect({{2, kWarning, "has a '\"' without its closing one, before 'a -y': the run passes all the rest"}},
         Check("[compress]\nA=@ARC \"a -y\n" + rest));
  // Scripts the system cannot start, though they are executable files.
  const struct {
    // The system takes the text after "#!" up to the line feed as the interpreter. With a carriage
    // return before the line feed it looks for "/bin/sh\r", which does not exist, although /bin/sh
    // does.
    std::string script;
    // The reason that follows "cannot be started: " in the message.
    std::string want;
  } kScripts[] = {
      {"#!/bin/sh\r\nexit 0\r\n", "its #! line ends in a carriage return"},
      {"#!/opt/no-such/bin/sh\nexit 0\n", "its #! line names the interpreter /opt/no-such/bin/sh"},
  };
  for (const auto& c : kScripts) {
    SCOPED_TRACE(c.want);
    // Both scripts use the same name, so the second replaces the first and the configuration stays
    // the same.
    testing::WriteFile(run_ / "packer", c.script);
    // With the execute permission given, a missing permission cannot be the reason reported, and
    // the check has to look into the "#!" line.
    std::filesystem::permissions(run_ / "packer", std::filesystem::perms::owner_all);
    // One finding is wanted for each script: a program that is found but cannot start is not also
    // reported as missing.
    Expect({{2, kError, "the archiver '@DIR/packer' cannot be started: " + c.want}},
           Check("[compress]\nA=" + (run_ / "packer") + " a\n" + rest));
  }
  // A file that is there but cannot be executed.
  Expect({{2, kError, "the archiver '@DIR/Quillox.cfg' cannot be started: it is not executable"}},
         Check("[compress]\nA=" + run_.Paths("@DIR/Quillox.cfg") + "\n" + kClean.substr(kClean.find("[2:"))));
}

// A log file named without a directory goes beside the program. This case therefore passes a
// program directory of its own, where the others leave it to Check to take the run's directory.
TEST_F(ConfigCheckTest, LogBesideAProgramInASystemDirectory) {
  if (!testing::kPosix) GTEST_SKIP() << "the package layout is a POSIX one";
  // The wanted list is the same whether or not /usr/lib/quillox exists on the machine that runs
  // the test, so the check may not add a finding about a missing directory.
  Expect({{9, kWarning, "the log goes beside the program, into /usr/lib/quillox/deleted.log, a system directory"}},
         Check(kClean + "DeleteLogFile=deleted.log\n", "/usr/lib/quillox/"));
}

// Three groups: encodings that are converted and read in full, encodings that leave no key
// readable, and a path with no file or a directory behind it. The files are written byte for byte,
// without Check.
TEST_F(ConfigCheckTest, SaysHowTheFileIsRead) {
  std::string plain = kClean;
  // As Check is not used here, both path marks have to be replaced by hand before the text is
  // encoded.
  plain.replace(plain.find("@ARC"), 4, run_.StandIn());
  plain = run_.Paths(plain);
  // The mark FF FE says that the low byte comes first.
  std::string utf16 = "\xFF\xFE";
  // For ASCII text, UTF-16 is each byte followed by a zero byte: 'A' becomes 41 00.
  for (char c : plain) utf16 += std::string{c, '\0'};
  const struct {
    std::string bytes;
    Want want;
  } kCases[] = {
      {"\xEF\xBB\xBF" + plain, {1, kNote, "a UTF-8 byte-order mark, which the run skips"}},
      {utf16, {1, kNote, "the file is UTF-16: the run reads it converted to"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.want.text);
    testing::WriteFile(run_ / "Quillox.cfg", c.bytes);
    ConfigFile config(run_ / "Quillox.cfg");
    // A single wanted finding, made into a list for Expect.
    Expect({c.want}, CheckConfiguration(config, run_.Paths("@DIR/")));
  }

  // Files that read as bytes holding none of the keys: the first finding says what the file is.
  std::string big_endian = "\xFE\xFF";
  // The same characters with the zero byte first: 'A' becomes 00 41.
  for (char c : plain) big_endian += std::string{'\0', c};
  std::string cr_only = plain;
  // Changes each line feed in place, so the text keeps its length but has no line feed left and
  // counts as one line.
  for (char& c : cr_only) c = c == '\n' ? '\r' : c;
  // Variants made from the strings above. Cutting two bytes off `utf16` removes its mark, and
  // putting EF BB BF in front gives text that was converted twice.
  const struct {
    std::string bytes;
    std::string want;
  } kUnread[] = {
      {utf16.substr(2), "NUL bytes, as UTF-16 without its byte-order mark"},
      {big_endian, "the file is UTF-16BE (big-endian: it begins with the mark FE FF), which the run does not convert"},
      {"\xEF\xBB\xBF" + utf16, "a UTF-8 byte-order mark, and UTF-16 text follows it (it was converted twice)"},
      {"\xEF\xBB\xBF" + utf16.substr(2), "a UTF-8 byte-order mark, and UTF-16 text follows it"},
      {cr_only, "the lines end in a carriage return alone (old Macintosh line ends): the run reads the whole file "
                "as one line"},
  };
  // Expect would be too strict here: a file whose keys cannot be read also draws findings about
  // the defaults taken. So just the first finding is examined, the one that explains the others.
  for (const auto& c : kUnread) {
    SCOPED_TRACE(c.want);
    testing::WriteFile(run_ / "Quillox.cfg", c.bytes);
    ConfigFile unread(run_ / "Quillox.cfg");
    const std::vector<Diagnostic> bytes = CheckConfiguration(unread, run_.Paths("@DIR/"));
    // Has to come first, as the lines below read element 0.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(0, bytes[0].line);
    EXPECT_EQ(kWarning, bytes[0].severity);
    EXPECT_NE(std::string::npos, bytes[0].text.find(c.want)) << bytes[0].text;
  }

  // The file left by the last case has to go, both for this check and to free its name for the
  // directory made below.
  std::filesystem::remove(run_ / "Quillox.cfg");
  ConfigFile missing(run_ / "Quillox.cfg");
  const std::vector<Diagnostic> got = CheckConfiguration(missing, run_.Paths("@DIR/"));
  // Later findings about the defaults are allowed here too, but the missing file has to be told
  // first, with the path at which it was looked for.
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(0, got[0].line);
  EXPECT_NE(std::string::npos, got[0].text.find("no such file: the run looks for it at " +
                                                 (run_ / "Quillox.cfg") + " and, without it, takes every default"));
  std::filesystem::create_directory(run_ / "Quillox.cfg");
  // Something exists under the name but has no content to read.
  ConfigFile directory(run_ / "Quillox.cfg");
  // Exactly one finding: unlike a missing file, which means defaults, a configuration that exists
  // and cannot be read ends the check there.
  Expect({{0, kError, "cannot be read"}}, CheckConfiguration(directory, run_.Paths("@DIR/")));
}

// The form is file, line, severity and text, parted by colons, which editors can use to jump to
// the line.
TEST(FormatDiagnostic, TakesTheFormCompilersUse) {
  EXPECT_EQ("/etc/quillox/Quillox.cfg:12: warning: text",
            FormatDiagnostic("/etc/quillox/Quillox.cfg", {12, Diagnostic::kWarning, "text"}));
  EXPECT_EQ("Quillox.cfg: error: text", FormatDiagnostic("Quillox.cfg", {0, Diagnostic::kError, "text"}));
  EXPECT_EQ("Quillox.cfg:1: note: text", FormatDiagnostic("Quillox.cfg", {1, Diagnostic::kNote, "text"}));
  // The length 17 is needed because the text holds a NUL after the 'L', at which a string made
  // from the literal alone would end. The output shows that byte as the four characters \x00.
  EXPECT_EQ("Quillox.cfg:2: warning: unknown key 'L\\x00o'",
            FormatDiagnostic("Quillox.cfg", {2, Diagnostic::kWarning, std::string("unknown key 'L\0o'", 17)}));
}

}  // namespace
}  // namespace quillox
