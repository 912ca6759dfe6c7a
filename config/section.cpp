#include "config/section.h"

#include "platform/text.h"

namespace quillox {

bool SectionExists(ConfigFile& config, const std::string& name) { return config.HasSection(name); }

std::string SelectLinkSection(ConfigFile& config, const LinkAddress& address, RunLog& log) {
  const std::string zone = std::to_string(address.zone);
  const std::string net = std::to_string(address.net);
  const std::string node = std::to_string(address.node);
  const struct {
    std::string name;
    bool applies;
  } levels[] = {
      {AddressText(address), true},
      {zone + ":" + net + "/" + node + ".*", address.point != 0},
      {zone + ":" + net + "/*.*", address.node != 0},
      {zone + ":*/*.*", address.net != 0},
  };
  std::string chosen = "GENERAL";
  for (const auto& level : levels) {
    if (level.applies && SectionExists(config, level.name)) {
      chosen = level.name;
      break;
    }
  }
  log.Write(log.Text("   параметры секции: ") + chosen);
  return chosen;
}

}  // namespace quillox
