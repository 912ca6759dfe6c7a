#pragma once

#include <string>
#include <vector>

namespace quillox {

// quillox-check for the arguments it received, its own name left out: with
// none, the configuration's diagnostics (exit code 0 when clean, 1 with
// warnings only, 2 with errors); with an address, a packet or "@" and a list
// file and an optional bundle name, what a run for that link would do now
// (exit code 0 when it would pack, 2 when it would fail); with "--queue",
// the fileboxes and their bundles (1 when one waits too long, or the purge
// deleted one lately); with "--version", the package's version.
int CheckMain(const std::vector<std::string>& arguments);

}  // namespace quillox
