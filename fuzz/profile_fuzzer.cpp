// The configuration file as a run reads it: every lookup the run makes, for
// addresses that reach each level of the section choice, on any bytes.
#include <vector>

#include "archiver/archiver.h"
#include "config/profile.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/template.h"
#include "fuzz/fuzz_input.h"
#include "log/run_log.h"
#include "platform/process.h"

namespace quillox::fuzz {
namespace {

constexpr size_t kMaxValueLength = 1023;

const LinkAddress kAddresses[] = {
    {2, 463, 52, 0}, {2, 463, 52, 7}, {2, 463, 0, 7}, {2, 0, 5, 0},
    {0, 0, 0, 0},    {65535, 65535, 65535, 65535},
};

void ReadAsARunDoes(ConfigFile& config) {
  const std::string program_dir = "/opt/quillox/";
  GeneralSettings general;
  ReadLogSettings(config, program_dir, &general);
  ReadGeneralSettings(config, program_dir, &general);
  Check(general.default_arc_command.size() <= kMaxValueLength);
  RunLog log;  // never opened: the lookups alone
  for (const LinkAddress& address : kAddresses) {
    const std::string section = SelectLinkSection(config, address, log);
    const LinkSettings link = ReadLinkSettings(config, section, general);
    Check(link.arc_command.size() <= kMaxValueLength);
    const std::string filebox = ExpandFileBoxTemplate(link.filebox, address);
    const ArchiverCommand command =
        ComposeArchiverCommand(link.arc_command, filebox, "1241FFCC.WE0", "@/out/pkt.lst");
    const std::vector<std::string> arguments = ProgramArguments(command.command, command.words);
    Check(arguments.size() >= 2 && arguments.back() == "@/out/pkt.lst");
  }
}

}  // namespace
}  // namespace quillox::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillox;
  using namespace quillox::fuzz;
  static InputFile file("Quillox.cfg");
  const std::string_view bytes = Bytes(data, size);
  ConfigFile config(file.Write(bytes));
  ReadAsARunDoes(config);
  // The lookups' index holds the sections that a walk over the lines finds.
  std::vector<std::string> names;
  ProfileCursor cursor(config.Text());
  for (ProfileLine line; cursor.Next(&line);) {
    if (line.kind == ProfileLine::kSection) names.push_back(std::string(line.name));
  }
  Check(config.ListSections() == names);
  return 0;
}
