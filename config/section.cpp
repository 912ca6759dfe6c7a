#include "config/section.h"

namespace quillox {

std::array<SectionLevel, 4> LinkSectionLevels(const LinkAddress& address) {
  const std::string zone = std::to_string(address.zone);
  const std::string net = std::to_string(address.net);
  const std::string node = std::to_string(address.node);
  return {{
      {AddressText(address), true},
      {zone + ":" + net + "/" + node + ".*", address.point != 0},
      {zone + ":" + net + "/*.*", address.node != 0},
      {zone + ":*/*.*", address.net != 0},
  }};
}

std::optional<LinkAddress> AddressSelecting(std::string_view name) {
  // Each "*" taken as 1, so that every wildcard level applies; the names of
  // that address's levels then say whether the name is one of them.
  uint16_t parts[4] = {0, 0, 0, 0};
  const char kSeparators[] = {':', '/', '.'};
  std::string_view rest = name;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (rest.empty() || rest.front() != kSeparators[i - 1]) return std::nullopt;
      rest.remove_prefix(1);
    }
    if (!rest.empty() && rest.front() == '*') {
      parts[i] = 1;
      rest.remove_prefix(1);
      continue;
    }
    uint32_t value = 0;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && value <= 65535) {
      value = value * 10 + static_cast<uint32_t>(rest[digits++] - '0');
    }
    if (digits == 0 || value > 65535) return std::nullopt;
    parts[i] = static_cast<uint16_t>(value);
    rest.remove_prefix(digits);
  }
  if (!rest.empty()) return std::nullopt;
  const LinkAddress address{parts[0], parts[1], parts[2], parts[3]};
  for (const SectionLevel& level : LinkSectionLevels(address)) {
    if (level.applies && level.name == name) return address;
  }
  return std::nullopt;
}

bool SectionExists(ConfigFile& config, const std::string& name) { return config.HasSection(name); }

std::string SelectLinkSection(ConfigFile& config, const LinkAddress& address, RunLog& log) {
  std::string chosen = kGeneralChoice;
  for (const SectionLevel& level : LinkSectionLevels(address)) {
    if (level.applies && SectionExists(config, level.name)) {
      chosen = level.name;
      break;
    }
  }
  log.Write(log.Text("   параметры секции: ") + chosen);
  return chosen;
}

}  // namespace quillox
