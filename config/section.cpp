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
