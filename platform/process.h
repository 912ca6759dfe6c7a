#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillox {

// The arguments that the caller passed, the program itself not counted, from
// what main() received. Windows splits its command line itself: blanks
// separate, double quotes group and are removed, backslashes are ordinary.
std::vector<std::string> CallerArguments(int argc, char** argv);

// Prepares the process for a run: standard descriptors that the caller closed
// kept from the files the run opens, and a closed standard output that cannot
// end the run. The locale's texts are taken from the environment when first
// needed.
void InitProcess();

// Writes one line of code page 866 text on standard output, in the form the
// console shows. Failures are ignored.
void PrintLine(const std::string& cp866_text);
void PrintLines(const std::vector<std::string>& cp866_lines);

// Writes one line of the system's own narrow text (the locale's on POSIX, the
// ANSI code page's on Windows) on standard output. Failures are ignored.
void PrintNativeLine(const std::string& text);
// The same for many lines, written in blocks of whole lines, not a write a line.
void PrintNativeLines(const std::vector<std::string>& lines);

// About how many bytes a block of PrintNativeLines holds.
inline constexpr size_t kOutputBlockBytes = 64 * 1024;

// The lines, each followed by `line_end`, gathered into blocks of whole lines,
// each of at most kOutputBlockBytes where its lines fit.
std::vector<std::string> OutputBlocks(const std::vector<std::string>& lines,
                                      std::string_view line_end);

// A program's command and the words that follow it, each as CommandLineWord
// gives it, joined by blanks: the one command line that Windows hands on, and
// the run log shows.
std::string JoinCommandLine(const std::string& command, const std::vector<std::string>& words);

// A word of a command line that reaches the program whole. On Windows a word
// that holds a blank, a tab or a quote is quoted as the C runtime splits it
// ("C:\OUT DIR\A.PKT"; backslashes before a quote, and at the end, doubled,
// the quote escaped), any other word is left as it is; on POSIX, where words
// are handed on one by one, every word is left as it is. (Per platform.)
std::string CommandLineWord(const std::string& word);

// What a program started from `command` and `words` receives, its own name
// first: on POSIX the words of the command (split at blanks and tabs, a
// double-quoted stretch one word without its quotes) and then each of `words`
// whole; on Windows the one command line, which the program splits itself.
// (Per platform.)
std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words);

// How a program that RunProgram started ended, and the last of what it wrote.
struct ProgramResult {
  enum class End {
    kExited,      // by itself, with `exit_code`
    kNotStarted,  // it could not be started
    kTimedOut,    // it outlived the time limit and was stopped, with all it started
    kStopped,     // this process received `stop_signal` and stopped it, with all it started
  };
  End end = End::kNotStarted;
  uint32_t exit_code = 0;  // a POSIX signal N that ended it counts as 128 + N
  int stop_signal = 0;
  // The last bytes it wrote on its standard output and error, at most
  // kProgramOutputKept; `output_cut` when earlier ones were dropped.
  std::string output;
  bool output_cut = false;
};

inline constexpr size_t kProgramOutputKept = 4096;

// Starts the program and waits for it to end, at most `timeout_seconds` (0:
// however long it takes). It gets its own console or session, an empty
// input, a pipe as its output and error, and no other file of this process.
// Once it has ended, a child of its own that holds the pipe delays nothing.
// (Per platform.)
ProgramResult RunProgram(const std::string& command, const std::vector<std::string>& words,
                         uint32_t timeout_seconds = 0);

// From now on SIGTERM, SIGINT and SIGHUP (on Windows the console's control
// events, as 2 for Ctrl+C and Ctrl+Break, 1 for a closed console, 15 for a
// logoff or shutdown) do not end the process: they are recorded, passed on to
// the program that RunProgram runs, and the run asks StopSignal() at its
// steps. A signal that the caller had ignored stays ignored. (Per platform.)
void InstallStopHandlers();

// The first stop signal this process received since InstallStopHandlers; 0 for none.
int StopSignal();

// The program that RunProgram would start for `command`, found as the system
// finds it; or, in `problem`, why none can be started.
struct ProgramLookup {
  std::string path;
  std::string problem;
  bool through_path = false;  // a bare name, looked for in the directories of PATH
  bool relative = false;      // found as the current directory decides: from it, or after a
                              // PATH element relative to it
};
ProgramLookup FindProgram(const std::string& command);

// This process's id, as other programs see it.
uint32_t CurrentProcessId();

// The id of the process that started this one: the caller.
uint32_t ParentProcessId();

// The id of the process that started the process `pid`; 0 when unknown.
uint32_t ParentProcessIdOf(uint32_t pid);

// How many seconds ago the process `pid` started; nothing when unknown.
std::optional<int64_t> ProcessAgeSeconds(uint32_t pid);
// True while a process of that id runs (one that this process may not signal
// included).
bool ProcessExists(uint32_t pid);

// Ends the process with the exit code.
[[noreturn]] void EndProcess(uint32_t exit_code);

}  // namespace quillox
