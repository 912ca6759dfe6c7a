#include "platform/users.h"

namespace quillox {
namespace {

// Files under Windows have no owner and mode bits that the run would meet.
class NoOwnerships : public Ownerships {
 public:
  FileOwnership Stat(const std::string&) override { return {}; }
  std::vector<std::string> Entries(const std::string&) override { return {}; }
};

}  // namespace

bool UserAccountsSupported() { return false; }

std::optional<UserAccount> FindUserAccount(const std::string&) { return std::nullopt; }

Ownerships& RealOwnerships() {
  static NoOwnerships ownerships;
  return ownerships;
}

}  // namespace quillox
