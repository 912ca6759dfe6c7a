#include "quillox/run.h"

#include <exception>
#include <memory>
#include <optional>

#include "archiver/archiver.h"
#include "bundle/bundle_name.h"
#include "config/profile.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/purge.h"
#include "filebox/template.h"
#include "log/run_log.h"
#include "packet/packet_reader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "quillox/command_line.h"

namespace quillox {
namespace {

// What the failure handler must release: the configuration reader and the run log.
std::unique_ptr<ConfigFile> g_config;
RunLog g_log;

void FinishRun() {
  g_config.reset();
  g_log.Close();
}

[[noreturn]] void OnUnhandledFailure() {
  static bool handling = false;
  if (handling) EndProcess(1);
  handling = true;
  g_log.Write(g_log.Text("Ошибка выполнения программы."));
  FinishRun();
  EndProcess(1);
}

// A stop signal that came outside the archiver's run ends the run at the next
// step, as a failure.
void HonourStop() {
  const int signal_number = StopSignal();
  if (signal_number == 0) return;
  g_log.Write(g_log.Text("Получен сигнал ") + std::to_string(signal_number) +
              g_log.Text(", работа прервана."));
  g_log.Write(g_log.Text("Aварийное завершение работы."));
  FinishRun();
  EndProcess(StoppedExitCode(signal_number));
}

void CheckCommandLine(const std::vector<std::string>& arguments) {
  if (IsUsableCommandLine(arguments)) return;
  PrintLines(UsageLines());
  EndProcess(255);
}

[[noreturn]] void Run(const std::vector<std::string>& arguments) {
  PrintLines(BannerLines());
  CheckCommandLine(arguments);
  const std::string& argument2 = arguments[1];

  const std::string program_dir = ProgramDirectory();
  // Running on the defaults instead would fail every call without a word.
  if (program_dir.empty()) {
    PrintLine(Cp866("Не удается получить путь к каталогу программы: Quillox.cfg не прочитан."));
    EndProcess(1);
  }
  g_config = std::make_unique<ConfigFile>(program_dir + "Quillox.cfg");
  ConfigFile& config = *g_config;
  GeneralSettings general;
  ReadLogSettings(config, program_dir, &general);
  g_log.Open(general.log_file, general.log_file != kNoLog, general.log_charset);
  ReadGeneralSettings(config, program_dir, &general);
  g_log.Write(g_log.Text("Читаем параметры секции GENERAL."));
  HonourStop();

  const std::string extension = BundleExtension(arguments[0]);
  g_log.Write(g_log.Text("Получаем параметры тоссера."));

  const std::string packet_path = ResolvePacketName(argument2, g_log);
  const LinkAddress address = ReadPacketAddress(packet_path, g_log);
  const std::string address_text = AddressText(address);
  g_log.Write(g_log.Text("Пакет для адреса: ") + address_text);
  HonourStop();

  const std::string section = SelectLinkSection(config, address, g_log);
  const LinkSettings link = ReadLinkSettings(config, section, general);
  g_log.Write(g_log.Text("Читаем настройки для данного линка."));
  PrintLine("Create(update) bandle for " + address_text + ".");
  HonourStop();

  const std::string filebox = ExpandFileBoxTemplate(link.filebox, address);
  g_log.Write(g_log.Text("Создаем файлбокс ") + g_log.Outside(filebox));
  // An empty path names no directory; with a separator added it would name the root.
  if (filebox.empty()) OnUnhandledFailure();
  if (!RealFileSystem().MakeDirectory(filebox)) {
    g_log.Write(g_log.Text("Файлбокс существует, проверка отложенных файлов:"));
    PurgeTarget purge{filebox, link.max_age, address_text, std::nullopt};
    if (general.delete_log_file != kNoLog) purge.delete_log_file = general.delete_log_file;
    PurgeAgedBundles(purge, RealFileSystem(), g_log);
  }
  HonourStop();

  const ExtensionRule rule{link.arc_size, HighestLetter(general.arc_extension)};
  const std::string bundle = MakeBundleName(RealFileSystem(), address, filebox, extension, rule);
  g_log.Write(g_log.Text("Генерируем имя бандла для ") + address_text + " -> " + g_log.Outside(bundle));

  HonourStop();

  const ArchiverOutcome archiver = RunArchiver(
      ComposeArchiverCommand(link.arc_command, filebox, bundle, argument2), link.arc_timeout, g_log);
  // RunArchiver has logged the failure of a start itself.
  if (archiver.end != ArchiverOutcome::End::kNotStarted) {
    if (archiver.Succeeded() && link.repack_flag != kNoFlag) WriteRepackFlag(link.repack_flag, g_log);
    if (!archiver.Succeeded()) g_log.Write(g_log.Text("Aварийное завершение работы."));
  }
  FinishRun();
  EndProcess(archiver.RunExitCode());
}

}  // namespace

void Main(const std::vector<std::string>& received) {
  std::set_terminate(OnUnhandledFailure);
  InitProcess();
  InstallStopHandlers();
  try {
    // Empty arguments are skipped and not counted.
    std::vector<std::string> arguments;
    for (const std::string& argument : received) {
      if (!argument.empty()) arguments.push_back(argument);
    }
    Run(arguments);
  } catch (...) {
    OnUnhandledFailure();
  }
}

}  // namespace quillox
