#pragma once

#include <string>

namespace quillox {

// The nearest directory above `path` that exists, ending with its delimiter:
// where whoever makes the missing levels between must be able to write.
// Empty when none does.
std::string NearestExistingDirectory(const std::string& path);

}  // namespace quillox
