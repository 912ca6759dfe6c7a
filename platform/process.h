#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillox {

// The arguments that the caller passed, the program itself not counted, from
// what main() received. Windows splits its command line itself: blanks
// separate, double quotes group and are removed, backslashes are ordinary.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Prepares the process for a run: the locale from the environment, standard
// descriptors that the caller closed kept from the files the run opens, and a
// closed standard output that cannot end the run.
void InitProcess();

// Writes one line of code page 866 text on standard output, in the form the
// console shows. Failures are ignored.
void PrintLine(const std::string& cp866_text);

// Starts a program from one command line, waits for it to end however long it
// takes, and returns its exit code; nothing when it could not be started. The
// program gets neither the console nor any file of this process.
std::optional<uint32_t> RunCommandLine(const std::string& command_line);

// Ends the process with the exit code.
[[noreturn]] void EndProcess(uint32_t exit_code);

}  // namespace quillox
