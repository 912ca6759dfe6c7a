#include "platform/posix/unlink_rule.h"

namespace quillox {

bool UnlinkPermitted(const UnlinkFacts& facts) {
  if (!facts.directory_writable || facts.directory_locked || facts.entry_locked) return false;
  if (!facts.directory_sticky || facts.user == 0) return true;
  return facts.user == facts.entry_owner || facts.user == facts.directory_owner;
}

}  // namespace quillox
