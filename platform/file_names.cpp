#include "platform/file_names.h"

#include "platform/text.h"

namespace quillox {
namespace {

std::string LengthRefusal(std::string_view component) {
  if (component.size() <= kMaxNameLength) return std::string();
  return "a name of " + std::to_string(component.size()) + " bytes, longer than the " +
         std::to_string(kMaxNameLength) + " a file system allows";
}

}  // namespace

std::string PosixRefusedName(std::string_view component) { return LengthRefusal(component); }

std::string WindowsRefusedName(std::string_view component) {
  if (std::string refusal = LengthRefusal(component); !refusal.empty()) return refusal;
  // Windows takes the part before the first dot, trailing blanks dropped, for the device.
  std::string device = AsciiUpper(std::string(component.substr(0, component.find('.'))));
  while (!device.empty() && device.back() == ' ') device.pop_back();
  bool reserved = device == "CON" || device == "PRN" || device == "AUX" || device == "NUL";
  if (device.size() == 4 && (device.rfind("COM", 0) == 0 || device.rfind("LPT", 0) == 0)) {
    reserved = device[3] >= '1' && device[3] <= '9';
  }
  if (!reserved) return std::string();
  return "the name of the device " + device + " on Windows";
}

}  // namespace quillox
