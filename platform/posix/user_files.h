#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/users.h"

namespace quillox {

// The account of `name` as the texts of /etc/passwd and /etc/group give it:
// its uid and primary group from its passwd line, and every group whose line
// lists it as a member. Nothing when no passwd line names it.
std::optional<UserAccount> UserAccountFromFiles(std::string_view passwd, std::string_view group,
                                                const std::string& name);

// The name that the passwd or group text gives the id, or the id in decimal.
std::string NameOfId(std::string_view passwd_or_group, uint32_t id);

}  // namespace quillox
