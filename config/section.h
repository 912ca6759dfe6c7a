#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "config/profile.h"
#include "log/run_log.h"
#include "packet/link_address.h"

namespace quillox {

// The section chosen when no link section applies.
inline constexpr const char* kGeneralChoice = "GENERAL";

struct SectionLevel {
  std::string name;
  bool applies = false;  // whether the address may take a section of this name
};

// The names a link's section is looked for under, in order: the address
// itself, zone:net/node.* for a point, zone:net/*.* for a node other than 0,
// zone:*/*.* for a net other than 0.
std::array<SectionLevel, 4> LinkSectionLevels(const LinkAddress& address);

// An address whose chain of levels takes a section of this name, or nothing
// when no address can select it.
std::optional<LinkAddress> AddressSelecting(std::string_view name);

// True when a section of exactly this name, case included, exists.
bool SectionExists(ConfigFile& config, const std::string& name);

// The first level that applies and whose section exists, or "GENERAL".
std::string SelectLinkSection(ConfigFile& config, const LinkAddress& address, RunLog& log);

}  // namespace quillox
