#pragma once

#include <string>
#include <vector>

namespace quillox {

// The whole run for the arguments the program received, its own name left
// out. Ends the process with the run's exit code.
[[noreturn]] void Main(const std::vector<std::string>& received);

}  // namespace quillox
