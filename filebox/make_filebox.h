#pragma once

#include <string>

#include "platform/files.h"

namespace quillox {

// Creates the filebox's own directory level. Where the directory above it is
// missing too, it creates every missing level down to the filebox, as an
// archiver that makes its bundle's directories would: the bundle is built in
// a directory of the run's own inside the filebox, so the filebox must be
// there before the archiver starts. False where the filebox was not created
// (it exists, or cannot be made).
bool MakeFilebox(FileSystem& file_system, const std::string& path);

}  // namespace quillox
