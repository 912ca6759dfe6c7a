#pragma once

#include <string>
#include <string_view>

#include "packet/link_address.h"

namespace quillox {

// The address macros, in the order the expansion applies them.
inline constexpr const char* kFileBoxMacros[] = {
    "@ZONE",   "@NET",   "@NODE", "@POINT", "@HZONE",  "@HNET",   "@HNODE",
    "@HPOINT", "@XZONE", "@XNET", "@XNODE", "@XPOINT", "@STMAIL", "@LTMAIL",
};

// The filebox path for a link: each address macro ("@ZONE" to "@LTMAIL") is
// replaced at its first occurrence, found without regard to case, in a fixed order.
std::string ExpandFileBoxTemplate(const std::string& filebox_template, const LinkAddress& address);

// True when expanding `level_template`, one level of a filebox template, for
// some address could give `name`: the names of the fileboxes that a template
// has made, among other directories.
bool TemplateCouldName(std::string_view level_template, std::string_view name);

// `value` in `base` (2 to 36) without leading zeros; empty for any other base.
std::string ToBaseDigits(unsigned value, unsigned base);

// The lowest `width` base-32 digits of a 16-bit value, leading zeros kept.
std::string ToBase32Fixed(uint16_t value, int width);

}  // namespace quillox
