#include "config/settings.h"

#include "platform/files.h"
#include "platform/text.h"

namespace quillox {
namespace {

constexpr const char* kGeneral = "general";
constexpr const char* kCompress = "compress";

// A log path without a directory part lives in the program directory.
std::string CompleteLogPath(const std::string& value, const std::string& program_dir) {
  if (value == kNoLog || HasDirectoryPart(value)) return value;
  return program_dir + value;
}

}  // namespace

Charset ParseCharset(std::string_view value) {
  return AsciiUpper(std::string(value)) == "UTF-8" ? Charset::kUtf8 : Charset::kCp866;
}

void ReadLogSettings(ConfigFile& config, const std::string& program_dir, GeneralSettings* general) {
  general->log_file = CompleteLogPath(config.GetText(kGeneral, "LogFile", kNoLog), program_dir);
  general->delete_log_file =
      CompleteLogPath(config.GetText(kGeneral, "DeleteLogFile", kNoLog), program_dir);
  general->log_charset = ParseCharset(config.GetText(kGeneral, "LogCharset", "CP866"));
}

void ReadGeneralSettings(ConfigFile& config, const std::string& program_dir,
                         GeneralSettings* general) {
  general->default_filebox = config.GetText(kGeneral, "DefaultFileBox", program_dir + "@LTMAIL");
  general->default_arc = config.GetText(kGeneral, "DefaultARC", "PKZIP");
  general->default_arc_command =
      config.GetText(kCompress, general->default_arc, "pkzip.exe -ao -ex -)");
  general->default_repack_flag = config.GetText(kGeneral, "DefaultRepackFlag", kNoFlag);
  general->default_arc_size = config.GetNumber(kGeneral, "DefaultARCsize", -1);
  general->arc_extension = AsciiUpper(config.GetText(kGeneral, "ARCextension", "0-9&A-Z"));
}

LinkSettings ReadLinkSettings(ConfigFile& config, const std::string& section,
                              const GeneralSettings& general) {
  LinkSettings link;
  link.filebox = config.GetText(section, "FileBox", general.default_filebox);
  const std::string arc = config.GetText(section, "arc", general.default_arc);
  link.arc_command = config.GetText(kCompress, arc, general.default_arc_command);
  link.repack_flag = config.GetText(section, "repackflag", general.default_repack_flag);
  link.arc_size = config.GetNumber(section, "ARCsize", general.default_arc_size);
  link.max_age = config.GetNumber(section, "MaxAge", 0);
  return link;
}

}  // namespace quillox
