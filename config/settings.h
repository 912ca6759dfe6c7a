#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/profile.h"
#include "platform/text.h"

namespace quillox {

// A log path value that switches its log off.
inline constexpr const char* kNoLog = "no log";
// A repack flag value that switches the flag off.
inline constexpr const char* kNoFlag = "no flag";
// The days within which quillox-check --queue looks ahead to the purge and
// back at what it deleted, where [general] sets no QueueHorizon.
inline constexpr int32_t kDefaultQueueHorizon = 2;
inline constexpr int32_t kLongestQueueHorizon = 366;
// The archiver command for a name that [compress] does not list.
inline constexpr const char* kBuiltInArcCommand = "pkzip.exe -ao -ex -)";

// Where a setting's value came from: the section and the key it was read
// from, or an empty section for the built-in default.
struct SettingSource {
  std::string section;
  std::string key;
};

struct GeneralSettings {
  std::string log_file;         // completed with the program directory
  std::string delete_log_file;  // completed with the program directory
  Charset log_charset = Charset::kCp866;  // of both logs
  std::string default_filebox;
  std::string default_arc;
  std::string default_arc_command;
  std::string default_repack_flag;
  int32_t default_arc_size = -1;
  std::string arc_extension;  // upper case
  // The mailer's outbound, whose busy flags the run takes; empty for none.
  std::string outbound;
  // The zone whose flags lie in `outbound` itself; 0 for the zone of each link.
  int32_t outbound_zone = 0;
  int32_t busy_timeout = 12;  // hours after which a busy flag is stale; 0 or less: never
  uint32_t arc_timeout = 0;   // seconds the archiver may run; 0 for no limit

  // Where the defaults of the link settings came from.
  SettingSource default_filebox_source;
  SettingSource default_arc_source;
  SettingSource default_arc_command_source;
  SettingSource default_repack_flag_source;
  SettingSource default_arc_size_source;
  SettingSource arc_timeout_source;
};

struct LinkSettings {
  std::string filebox;
  std::string arc;  // the archiver's name, a key of [compress]
  std::string arc_command;
  std::string repack_flag;
  int32_t arc_size = -1;
  int32_t max_age = 0;
  uint32_t arc_timeout = 0;  // seconds the archiver may run; 0 for no limit
};

struct LinkSources {
  SettingSource filebox;
  SettingSource arc;
  SettingSource arc_command;
  SettingSource repack_flag;
  SettingSource arc_size;
  SettingSource max_age;
  SettingSource arc_timeout;
};

// The logs' character set for a "LogCharset" value: UTF-8 for "UTF-8" in any
// case, code page 866 for anything else.
Charset ParseCharset(std::string_view value);

// Reads "LogFile", "DeleteLogFile" and "LogCharset", the settings needed before the run log opens.
void ReadLogSettings(ConfigFile& config, const std::string& program_dir, GeneralSettings* general);

// Reads the remaining general settings, in their order.
void ReadGeneralSettings(ConfigFile& config, const std::string& program_dir,
                         GeneralSettings* general);

// The QueueHorizon of [general]: its default where it is missing or does not
// parse, and from 1, as a horizon of no days would warn only once the purge
// may have deleted the bundle, to kLongestQueueHorizon.
int32_t ReadQueueHorizon(ConfigFile& config);

// Reads a link's settings from its section; what the section lacks comes from
// `general`. `sources`, when given, learns where each value came from.
LinkSettings ReadLinkSettings(ConfigFile& config, const std::string& section,
                              const GeneralSettings& general, LinkSources* sources = nullptr);

}  // namespace quillox
