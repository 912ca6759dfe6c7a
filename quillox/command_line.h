#pragma once

#include <string>
#include <vector>

namespace quillox {

// The three lines of the banner, in code page 866.
std::vector<std::string> BannerLines();

// The lines of the usage text, in code page 866.
std::vector<std::string> UsageLines();

// True for exactly two arguments of which the second names a file that is
// not a directory: a packet, or after one "@" a list file.
bool IsUsableCommandLine(const std::vector<std::string>& arguments);

// The bundle extension of argument 1: from its last "." after the directory
// part, the dot included; empty when there is none.
std::string BundleExtension(const std::string& argument1);

}  // namespace quillox
