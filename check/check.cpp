#include "check/check.h"

#include "check/config_check.h"
#include "check/dry_run.h"
#include "check/queue.h"
#include "config/profile.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/users.h"

namespace quillox {
namespace {

constexpr int kClean = 0;
constexpr int kWarnings = 1;
constexpr int kErrors = 2;

std::string Count(int count, const std::string& what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

int CheckConfigurationFile(ConfigFile& config, const std::string& path,
                           const std::string& program_dir, const UserAccount* user = nullptr) {
  int counts[3] = {0, 0, 0};
  for (const Diagnostic& diagnostic : CheckConfiguration(config, program_dir, user)) {
    PrintNativeLine(FormatDiagnostic(path, diagnostic));
    ++counts[diagnostic.severity];
  }
  PrintNativeLine(path + ": " + Count(counts[Diagnostic::kError], "error") + ", " +
                  Count(counts[Diagnostic::kWarning], "warning") + ", " +
                  Count(counts[Diagnostic::kNote], "note"));
  if (counts[Diagnostic::kError] > 0) return kErrors;
  return counts[Diagnostic::kWarning] > 0 ? kWarnings : kClean;
}

void PrintUsage() {
  PrintNativeLine("usage: quillox-check                       check Quillox.cfg as a run reads it");
  PrintNativeLine(
      "       quillox-check --user NAME           the same, and the files as user NAME meets them");
  PrintNativeLine("       quillox-check LINK [BUNDLENAME]     show what a run for LINK would do now");
  PrintNativeLine(
      "       quillox-check LINK --lower          the same, for today's name in lower case");
  PrintNativeLine("       quillox-check --queue               list the fileboxes and their waiting bundles");
  PrintNativeLine("       quillox-check --version             print the version of the package");
  PrintNativeLine("LINK is an address (2:463/52 or 2:463/52.1), a packet, or @ and a list file;");
  PrintNativeLine(
      "BUNDLENAME is argument 1 of the run (today's 00000000.MO0 and so on by default;");
  PrintNativeLine("with --lower, 00000000.mo0 and so on, as crashmail passes them).");
}

// quillox-check --user NAME: the lint, and the files as the tosser's user meets them.
int CheckAsUser(const std::vector<std::string>& arguments, ConfigFile& config,
                const std::string& path, const std::string& program_dir) {
  if (arguments.size() != 2) {
    PrintUsage();
    return kErrors;
  }
  if (!UserAccountsSupported()) {
    PrintNativeLine(
        "quillox-check: --user is not supported on this system: its files have no owner and mode "
        "bits that a run would meet");
    return kErrors;
  }
  const std::optional<UserAccount> user = FindUserAccount(arguments[1]);
  if (!user) {
    PrintNativeLine("quillox-check: no user " + arguments[1] + " in /etc/passwd");
    return kErrors;
  }
  return CheckConfigurationFile(config, path, program_dir, &*user);
}

}  // namespace

int CheckMain(const std::vector<std::string>& received) {
  InitProcess();
  // Empty arguments are skipped and not counted, as a run skips them.
  std::vector<std::string> arguments;
  for (const std::string& argument : received) {
    if (!argument.empty()) arguments.push_back(argument);
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    PrintNativeLine("quillox-check (Quillox) " QUILLOX_VERSION);
    return kClean;
  }
  const std::string program_dir = ProgramDirectory();
  if (program_dir.empty()) {
    PrintNativeLine("quillox-check: the directory of the program cannot be named, so neither can "
                    "Quillox.cfg: a run beside it ends with exit code 1");
    return kErrors;
  }
  // Read where the run reads it; named by the file a sysop edits.
  ConfigFile config(program_dir + "Quillox.cfg");
  const std::string path = EditedConfigurationFile(program_dir + "Quillox.cfg");
  if (arguments.empty()) return CheckConfigurationFile(config, path, program_dir);
  if (arguments.size() == 1 && arguments[0] == "--queue") {
    const QueueReport report = ReportQueue(config, program_dir);
    PrintNativeLines(report.lines);
    return report.warned ? kWarnings : kClean;
  }
  if (arguments[0] == "--user") return CheckAsUser(arguments, config, path, program_dir);
  // Nothing in Quillox.cfg tells in which case the tosser writes its
  // extensions: crashmail writes them in lower case, which the run keeps.
  const bool lower_case = arguments.size() == 2 && arguments[1] == "--lower";
  if (arguments.size() > 2 || arguments[0][0] == '-' ||
      (arguments.size() == 2 && !lower_case && arguments[1].rfind("--", 0) == 0)) {
    PrintUsage();
    return kErrors;
  }
  const std::string bundle_name =
      arguments.size() == 2 && !lower_case ? arguments[1] : TodaysBundleName(lower_case);
  const DryRunReport report = DryRun(config, program_dir, arguments[0], bundle_name);
  PrintNativeLines(report.lines);
  return report.usable ? kClean : kErrors;
}

}  // namespace quillox
