#pragma once

#include <string>
#include <vector>

#include "config/profile.h"
#include "platform/users.h"

namespace quillox {

struct Diagnostic {
  enum Severity { kNote, kWarning, kError };
  int line = 0;  // from 1; 0 for the file as a whole
  Severity severity = kWarning;
  std::string text;
};

// What a sysop should know about the configuration file as the run reads it:
// lines it ignores, keys and values that fall back to a default without a
// word, names no address selects, and archivers, fileboxes, logs and flags
// that cannot work on this system. In line order, the file's own first.
// With `user`, also the fileboxes, the bundles in them, the logs, the flags,
// the archivers and the file itself as that user meets them in `files`.
std::vector<Diagnostic> CheckConfiguration(ConfigFile& config, const std::string& program_dir,
                                           const UserAccount* user = nullptr,
                                           Ownerships& files = RealOwnerships());

// The file that a sysop edits for the configuration read at `path`: the one
// its symbolic links lead to (for the Debian package's
// /usr/lib/quillox/Quillox.cfg, /etc/quillox/Quillox.cfg), else `path`. An
// edit through the link's own name would replace the link with a file of
// its own, which the next upgrade puts back.
std::string EditedConfigurationFile(const std::string& path);

// "PATH:LINE: warning: text", as compilers write it; no line for the file as a whole.
std::string FormatDiagnostic(const std::string& path, const Diagnostic& diagnostic);

}  // namespace quillox
