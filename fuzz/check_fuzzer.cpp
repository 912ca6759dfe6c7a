// The configuration as quillox-check reads it: every diagnostic, and a dry
// run for addresses that reach each level of the section choice, on any bytes.
#include <string>

#include "check/config_check.h"
#include "check/dry_run.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using namespace quillox::fuzz;
  static InputFile file("Quillox.cfg");
  const std::string& path = file.Write(Bytes(data, size));
  const std::string program_dir = path.substr(0, path.rfind('/') + 1);
  ConfigFile config(path);
  for (const Diagnostic& diagnostic : CheckConfiguration(config, program_dir)) {
    Check(diagnostic.line >= 0);
    const std::string line = FormatDiagnostic(path, diagnostic);
    // One line each: control bytes are written out.
    Check(line.find('\n') == std::string::npos && line.find('\0') == std::string::npos);
  }
  for (const char* link : {"2:463/52", "2:463/52.7", "2:463/0.7", "0:0/0"}) {
    const DryRunReport report = DryRun(config, program_dir, link, "00000000.WE0");
    // An address always gets a report, whether or not the run would pack.
    Check(!report.lines.empty());
    for (const std::string& line : report.lines) Check(line.find('\n') == std::string::npos);
  }
  return 0;
}
