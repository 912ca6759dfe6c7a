#include "quillox/command_line.h"

#include "platform/files.h"
#include "platform/text.h"

namespace quillox {
namespace {

constexpr int kBannerWidth = 77;

}  // namespace

std::vector<std::string> BannerLines() {
  const std::string title = "Quillox  v1.3b/w32";
  const int left = (kBannerWidth - static_cast<int>(title.size())) / 2;
  const int right = kBannerWidth - static_cast<int>(title.size()) - left;
  // Code page 866 as it is, for every run: "─", "╓", "╖", "║", "╙", "╜".
  const std::string rule(kBannerWidth, '\xC4');
  return {
      "\xD6" + rule + "\xB7",
      "\xBA" + std::string(left, ' ') + title + std::string(right, ' ') + "\xBA",
      "\xD3" + rule + "\xBD",
  };
}

std::vector<std::string> UsageLines() {
  return {
      "",
      Cp866("   quillox.exe bundlename [@]listname"),
      Cp866("                    │      │   └─ имя файла-спиcка пакуемых пакетов"),
      Cp866("                    │      │      или имя пакуемого пакета."),
      Cp866("                    │      └───── символ для архиватора."),
      Cp866("                    └──────────── имя создаваемого бандла."),
  };
}

bool IsUsableCommandLine(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return false;
  const std::string& argument2 = arguments[1];
  const std::string file = argument2[0] == '@' ? argument2.substr(1) : argument2;
  return !file.empty() && IsExistingFile(file);
}

std::string BundleExtension(const std::string& argument1) {
  for (size_t i = argument1.size(); i-- > 0;) {
    if (IsDirectoryDelimiter(argument1[i])) break;
    if (argument1[i] == '.') return argument1.substr(i);
  }
  return std::string();
}

}  // namespace quillox
