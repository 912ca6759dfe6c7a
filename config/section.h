#pragma once

#include <string>

#include "config/profile.h"
#include "log/run_log.h"
#include "packet/link_address.h"

namespace quillox {

// True when a section of exactly this name, case included, exists.
bool SectionExists(ConfigFile& config, const std::string& name);

// The section that holds the link's settings: the address itself, then
// zone:net/node.* for a point, zone:net/*.* for a node other than 0,
// zone:*/*.* for a net other than 0, and "GENERAL" when none of them exists.
std::string SelectLinkSection(ConfigFile& config, const LinkAddress& address, RunLog& log);

}  // namespace quillox
