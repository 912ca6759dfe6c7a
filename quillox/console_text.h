#pragma once

#include <string>
#include <vector>

namespace quillox {

// The three lines of the banner, in code page 866.
std::vector<std::string> BannerLines();

// The lines of the usage text, in code page 866.
std::vector<std::string> UsageLines();

// The bundle extension of argument 1: from its last "." after the directory
// part, the dot included; empty when there is none.
std::string BundleExtension(const std::string& argument1);

}  // namespace quillox
