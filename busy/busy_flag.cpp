#include "busy/busy_flag.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"

namespace quillox {
namespace {

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", digits, value);
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The directory of the zone's flags.
std::string ZoneOutbound(const std::string& outbound, int32_t outbound_zone,
                         const LinkAddress& address) {
  std::string dir = outbound;
  while (dir.size() > 1 && IsDirectoryDelimiter(dir.back()) && dir.back() != ':') dir.pop_back();
  if (outbound_zone != 0 && address.zone != outbound_zone) dir += "." + Hex(address.zone, 3);
  return dir;
}

std::string NetNode(const LinkAddress& address) {
  return Hex(address.net, 4) + Hex(address.node, 4);
}

}  // namespace

std::string BusyFlagPath(const std::string& outbound, int32_t outbound_zone,
                         const LinkAddress& address) {
  const std::string dir = ZoneOutbound(outbound, outbound_zone, address) + kDirSeparator;
  if (address.point == 0) return dir + NetNode(address) + ".bsy";
  return dir + NetNode(address) + ".pnt" + kDirSeparator + Hex(address.point, 8) + ".bsy";
}

std::vector<std::string> BusyFlagDirectories(const std::string& outbound, int32_t outbound_zone,
                                             const LinkAddress& address) {
  std::vector<std::string> dirs;
  const std::string zone_dir = ZoneOutbound(outbound, outbound_zone, address);
  if (zone_dir != ZoneOutbound(outbound, 0, address)) dirs.push_back(zone_dir);
  if (address.point != 0) dirs.push_back(zone_dir + kDirSeparator + NetNode(address) + ".pnt");
  return dirs;
}

namespace {

constexpr std::string_view kOwnLine = "quillox";

std::optional<uint32_t> ParseProcessId(std::string_view bytes) {
  size_t start = 0;
  while (start < bytes.size() && IsBlank(bytes[start])) ++start;
  size_t end = start;
  uint64_t pid = 0;
  while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9' && end - start < 10) {
    pid = pid * 10 + static_cast<unsigned>(bytes[end] - '0');
    ++end;
  }
  if (end == start || pid == 0 || pid > UINT32_MAX) return std::nullopt;
  for (size_t i = end; i < bytes.size(); ++i) {
    if (!IsBlank(bytes[i])) return std::nullopt;
  }
  return static_cast<uint32_t>(pid);
}

// The bytes without this program's own line at their end, if it is there.
std::string_view WithoutOwnLine(std::string_view bytes, bool* had_it) {
  size_t end = bytes.size();
  while (end > 0 && IsBlank(bytes[end - 1])) --end;
  *had_it = end >= kOwnLine.size() &&
            bytes.substr(end - kOwnLine.size(), kOwnLine.size()) == kOwnLine &&
            (end == kOwnLine.size() || IsBlank(bytes[end - kOwnLine.size() - 1]));
  return *had_it ? bytes.substr(0, end - kOwnLine.size()) : bytes;
}

}  // namespace

std::string BusyFlagText(uint32_t pid) {
  return std::to_string(pid) + "\n" + std::string(kOwnLine) + "\n";
}

bool IsOwnFlagText(std::string_view bytes) {
  bool own = false;
  const std::string_view rest = WithoutOwnLine(bytes, &own);
  return own && ParseProcessId(rest);
}

std::optional<uint32_t> ParseBusyFlag(std::string_view bytes) {
  bool own = false;
  return ParseProcessId(WithoutOwnLine(bytes, &own));
}

BusyHolder JudgeBusyFlag(const BusyFlagFacts& flag, const RunProcesses& processes,
                         int32_t busy_timeout_hours) {
  if (flag.ours && flag.lock == LockState::kFree) return BusyHolder::kDeadRun;
  if (flag.ours && flag.lock == LockState::kHeld) return BusyHolder::kStranger;
  if (!flag.readable) return BusyHolder::kStranger;
  if (flag.pid) {
    if (*flag.pid == processes.own) return BusyHolder::kOwn;
    const auto& callers = processes.callers;
    if (std::find(callers.begin(), callers.end(), *flag.pid) != callers.end()) {
      return BusyHolder::kCaller;
    }
  } else if (flag.empty && flag.age_seconds && processes.oldest_caller_age_seconds &&
             // A second apart: the two ages are read from different clocks.
             *flag.age_seconds <= *processes.oldest_caller_age_seconds + 1) {
    return BusyHolder::kCaller;
  }
  if (busy_timeout_hours > 0 && flag.age_seconds &&
      *flag.age_seconds > int64_t{busy_timeout_hours} * 3600) {
    return BusyHolder::kStale;
  }
  return BusyHolder::kStranger;
}

bool MayTouchBundles(BusyHolder holder) { return holder != BusyHolder::kStranger; }

}  // namespace quillox
