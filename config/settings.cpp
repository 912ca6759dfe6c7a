#include "config/settings.h"

#include <algorithm>

#include "config/keys.h"
#include "platform/files.h"

namespace quillox {
namespace {

// A log path without a directory part lives in the program directory.
std::string CompleteLogPath(const std::string& value, const std::string& program_dir) {
  if (value == kNoLog || HasDirectoryPart(value)) return value;
  return program_dir + value;
}

// The key's text in the section, or `fallback` with its source.
std::string ReadText(ConfigFile& config, std::string_view section, std::string_view key,
                     const std::string& fallback, const SettingSource& fallback_source,
                     SettingSource* source) {
  std::optional<std::string> value = config.Find(section, key);
  if (!value) {
    *source = fallback_source;
    return fallback;
  }
  *source = {std::string(section), std::string(key)};
  return std::move(*value);
}

// The key's number in the section; `fallback` with its source when the key is
// missing or does not parse.
int32_t ReadNumber(ConfigFile& config, std::string_view section, std::string_view key,
                   int32_t fallback, const SettingSource& fallback_source, SettingSource* source) {
  const std::optional<std::string> text = config.Find(section, key);
  const std::optional<int32_t> value = text ? ParseInteger(*text) : std::nullopt;
  if (!value) {
    *source = fallback_source;
    return fallback;
  }
  *source = {std::string(section), std::string(key)};
  return *value;
}

// An "ArcTimeout" value: below 0 it sets no limit, as 0 does.
uint32_t Seconds(int32_t value) { return value < 0 ? 0 : static_cast<uint32_t>(value); }

}  // namespace

Charset ParseCharset(std::string_view value) {
  return AsciiUpper(std::string(value)) == "UTF-8" ? Charset::kUtf8 : Charset::kCp866;
}

void ReadLogSettings(ConfigFile& config, const std::string& program_dir, GeneralSettings* general) {
  general->log_file =
      CompleteLogPath(config.GetText(kGeneralSection, kLogFileKey.name, kNoLog), program_dir);
  general->delete_log_file =
      CompleteLogPath(config.GetText(kGeneralSection, kDeleteLogFileKey.name, kNoLog), program_dir);
  general->log_charset = ParseCharset(config.GetText(kGeneralSection, kLogCharsetKey.name, "CP866"));
}

void ReadGeneralSettings(ConfigFile& config, const std::string& program_dir,
                         GeneralSettings* general) {
  const SettingSource built_in;
  general->default_filebox =
      ReadText(config, kGeneralSection, kDefaultFileBoxKey.name, program_dir + "@LTMAIL", built_in,
               &general->default_filebox_source);
  general->default_arc = ReadText(config, kGeneralSection, kDefaultArcKey.name, "PKZIP", built_in,
                                  &general->default_arc_source);
  general->default_arc_command =
      ReadText(config, kCompressSection, general->default_arc, kBuiltInArcCommand, built_in,
               &general->default_arc_command_source);
  general->default_repack_flag = ReadText(config, kGeneralSection, kDefaultRepackFlagKey.name,
                                          kNoFlag, built_in, &general->default_repack_flag_source);
  general->default_arc_size = ReadNumber(config, kGeneralSection, kDefaultArcSizeKey.name, -1,
                                         built_in, &general->default_arc_size_source);
  general->arc_extension =
      AsciiUpper(config.GetText(kGeneralSection, kArcExtensionKey.name, "0-9&A-Z"));
  SettingSource ignored;
  general->outbound = ReadText(config, kGeneralSection, kOutboundKey.name, "", built_in, &ignored);
  general->outbound_zone =
      ReadNumber(config, kGeneralSection, kOutboundZoneKey.name, 0, built_in, &ignored);
  general->busy_timeout =
      ReadNumber(config, kGeneralSection, kBusyTimeoutKey.name, 12, built_in, &ignored);
  general->arc_timeout = Seconds(ReadNumber(config, kGeneralSection, kArcTimeoutKey.name, 0,
                                            built_in, &general->arc_timeout_source));
}

int32_t ReadQueueHorizon(ConfigFile& config) {
  const std::optional<std::string> text = config.Find(kGeneralSection, kQueueHorizonKey.name);
  const std::optional<int32_t> value = text ? ParseInteger(*text) : std::nullopt;
  if (!value) return kDefaultQueueHorizon;
  return std::clamp(*value, int32_t{1}, kLongestQueueHorizon);
}

LinkSettings ReadLinkSettings(ConfigFile& config, const std::string& section,
                              const GeneralSettings& general, LinkSources* sources) {
  LinkSources ignored;
  LinkSources& from = sources ? *sources : ignored;
  LinkSettings link;
  link.filebox = ReadText(config, section, kFileBoxKey.name, general.default_filebox,
                          general.default_filebox_source, &from.filebox);
  link.arc = ReadText(config, section, kArcKey.name, general.default_arc, general.default_arc_source,
                      &from.arc);
  link.arc_command = ReadText(config, kCompressSection, link.arc, general.default_arc_command,
                              general.default_arc_command_source, &from.arc_command);
  link.repack_flag = ReadText(config, section, kRepackFlagKey.name, general.default_repack_flag,
                              general.default_repack_flag_source, &from.repack_flag);
  link.arc_size = ReadNumber(config, section, kArcSizeKey.name, general.default_arc_size,
                             general.default_arc_size_source, &from.arc_size);
  link.max_age = ReadNumber(config, section, kMaxAgeKey.name, 0, SettingSource(), &from.max_age);
  link.arc_timeout =
      Seconds(ReadNumber(config, section, kArcTimeoutKey.name, static_cast<int32_t>(general.arc_timeout),
                         general.arc_timeout_source, &from.arc_timeout));
  return link;
}

}  // namespace quillox
