#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// A program's command and the words that follow it, joined by blanks
// unchanged: the one command line that Windows hands on.
std::string JoinCommandLine(const std::string& command, const std::vector<std::string>& words);

// What a program started from `command` and `words` receives, its own name
// first: on POSIX the words of the command (split at blanks and tabs, a
// double-quoted stretch one word without its quotes) and then each of `words`
// whole; on Windows the one command line, which the program splits itself.
// (Per platform.)
std::vector<std::string> ProgramArguments(const std::string& command,
                                          const std::vector<std::string>& words);

// Starts the program, waits for it to end however long it takes, and returns
// its exit code; nothing when it could not be started. The program gets
// neither the console nor any file of this process. (Per platform.)
std::optional<uint32_t> RunProgram(const std::string& command, const std::vector<std::string>& words);

// The program that RunProgram would start for `command`, found as the system
// finds it; or, in `problem`, why none can be started.
struct ProgramLookup {
  std::string path;
  std::string problem;
};
ProgramLookup FindProgram(const std::string& command);

// This process's id.
uint32_t CurrentProcessId();

// True while a process of that id runs (one that this process may not signal
// included).
bool ProcessExists(uint32_t pid);

// Ends the process with the exit code.
[[noreturn]] void EndProcess(uint32_t exit_code);

}  // namespace quillox
