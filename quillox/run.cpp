#include "quillox/run.h"

#include <exception>
#include <memory>
#include <optional>

#include "archiver/archiver.h"
#include "bundle/bundle_name.h"
#include "busy/busy_lock.h"
#include "config/profile.h"
#include "config/section.h"
#include "config/settings.h"
#include "filebox/make_filebox.h"
#include "filebox/purge.h"
#include "filebox/template.h"
#include "log/run_log.h"
#include "packet/packet_reader.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"
#include "publish/publish.h"
#include "quillox/command_line.h"

namespace quillox {
namespace {

// The archiver said 0, but the bundle failed its check or could not be
// published; the tosser keeps its packets.
constexpr uint32_t kBundleNotPublished = 254;

// How often a run chooses its bundle anew when others change the filebox under it.
constexpr int kBundleChoices = 20;

// How often a run packs its call anew where a mailer took the bundle it added
// to meanwhile; the last packing is published all the same.
constexpr int kPackings = 3;

// What the failure handler must release: the bundle while it is built aside,
// the filebox's lock, the link's busy flag, the configuration reader and the
// run log.
std::unique_ptr<ConfigFile> g_config;
RunLog g_log;
BundleWork g_work;
FileboxLock g_lock;
BusyLock g_busy;

void FinishRun() {
  AbandonBundle(RealFileSystem(), g_work);
  g_lock.Release();
  ReleaseBusyFlag(RealFileSystem(), &g_busy, g_log);
  g_config.reset();
  g_log.Close();
}

// `archiver`, when given, ran and said 0: its last lines tell why the bundle is no good.
[[noreturn]] void EndUnpublished(const std::string& why,
                                 const ArchiverOutcome* archiver = nullptr) {
  g_log.Write(g_log.Text(why));
  if (archiver) LogArchiverOutput(*archiver, g_log);
  g_log.Write(g_log.Text("Aварийное завершение работы."));
  FinishRun();
  EndProcess(kBundleNotPublished);
}

// Chooses the bundle and makes it ready to be built aside, choosing again while
// other runs or the mailer change the filebox meanwhile.
void BeginTheBundle(const LinkAddress& address, const std::string& filebox,
                    const std::string& extension, ExtensionRule rule,
                    const std::vector<PacketFacts>& packets) {
  JudgedBundle judged;  // the bundle the walk judged last, for BeginBundle to copy
  const HeldPacket held = [&packets, &judged](const std::string& path) {
    JudgeBundleAt(path, packets, &judged);
    return judged.held;
  };
  std::string logged;  // the name last logged
  for (int choice = 0; choice < kBundleChoices; ++choice) {
    judged = JudgedBundle();
    const std::optional<std::string> bundle =
        MakeBundleName(RealFileSystem(), address, filebox, extension, rule, nullptr, held);
    if (!bundle) EndUnpublished("   нет свободного имени для бандла.");
    if (choice == 0) {
      g_log.Write(g_log.Text("Генерируем имя бандла для ") + AddressText(address) + " -> " +
                  g_log.Outside(*bundle));
      logged = *bundle;
    } else if (*bundle != logged) {
      g_log.Write(g_log.Text("   имя занято, бандл назван ") + g_log.Outside(*bundle));
      logged = *bundle;
    }
    switch (BeginBundle(RealFileSystem(), filebox, *bundle, CurrentProcessId(), rule.may_add,
                        packets, &g_work, &judged)) {
      case BundleStart::kReady:
        return;
      case BundleStart::kNoPlace:
        EndUnpublished("   не удалось создать каталог для сборки бандла.");
      case BundleStart::kFailed:
        EndUnpublished("   ошибка копирования бандла.");
      case BundleStart::kNoSpace:
        // A new bundle needs room only for itself.
        g_log.Write(g_log.Text("   нет места для копии бандла, создаем новый бандл."));
        rule.may_add = false;
        break;
      case BundleStart::kTaken:
        // A name that another run published since the walk is passed over by
        // the next one.
        rule.may_add = false;
        break;
      case BundleStart::kTryAgain:
        break;
    }
  }
  EndUnpublished("   файлбокс меняется слишком часто, бандл не начат.");
}

// Publishes the bundle after the archiver's 0, once it holds what the call
// gave it. False where the bundle added to went meanwhile and the call is to
// be packed anew, which `last` forbids.
bool PublishTheBundle(const std::vector<PacketFacts>& packets, char highest_letter, bool last,
                      const ArchiverOutcome& archiver) {
  const BundleVerdict verdict = CheckBuiltBundle(g_work, packets);
  switch (verdict.kind) {
    case BundleVerdict::kWhole:
      break;
    case BundleVerdict::kMissingPacket:
      g_log.Write(g_log.Text("   в бандле нет пакета ") + g_log.Outside(verdict.packet));
      EndUnpublished("   бандл не принят.", &archiver);
    case BundleVerdict::kUnreadableZip:
      EndUnpublished("   бандл не читается как ZIP.", &archiver);
    case BundleVerdict::kNoFile:
    case BundleVerdict::kNotLarger:
      EndUnpublished("   архиватор не записал бандл.", &archiver);
  }
  const std::string bundle = g_work.bundle;
  const PublishResult published = PublishBundle(RealFileSystem(), g_work, highest_letter, last);
  if (published.kind == PublishResult::kSent) {
    AbandonBundle(RealFileSystem(), g_work);
    g_log.Write(g_log.Text("   бандл отправлен во время упаковки, упаковываем заново."));
    return false;
  }
  if (published.kind == PublishResult::kNoName)
    EndUnpublished("   нет свободного имени для бандла.", &archiver);
  if (published.kind == PublishResult::kFailed)
    EndUnpublished("   ошибка публикации бандла.", &archiver);
  g_lock.Release();
  if (published.name != bundle) {
    g_log.Write(g_log.Text("   имя занято, бандл назван ") + g_log.Outside(published.name));
  }
  return true;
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
  if (!g_log.Open(general.log_file, general.log_file != kNoLog, general.log_charset)) {
    PrintLine(Cp866("Лог не открыт: ") + Cp866(RefusalText(g_log.refusal())));
  }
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
  // While a mailer sends the link's bundles, none of them may change.
  const BusySettings busy{general.outbound, general.outbound_zone, general.busy_timeout};
  // Only a flag asks who called the run.
  const RunProcesses processes = busy.outbound.empty() ? RunProcesses() : CurrentRunProcesses();
  g_busy = TakeBusyFlag(RealFileSystem(), busy, address, processes, g_log);
  g_log.Write(g_log.Text("Создаем файлбокс ") + g_log.Outside(filebox));
  // An empty path names no directory; with a separator added it would name the root.
  if (filebox.empty()) OnUnhandledFailure();
  if (!MakeFilebox(RealFileSystem(), filebox)) {
    // What killed runs left is found in the purge's own listing; it is never
    // a bundle, so it goes while a mailer holds the link too.
    Leftovers leftovers(CurrentProcessId());
    const auto consider = [&leftovers](std::string_view name) { leftovers.Consider(name); };
    bool listed = false;
    if (g_busy.may_touch) {
      g_log.Write(g_log.Text("Файлбокс существует, проверка отложенных файлов:"));
      PurgeTarget purge{filebox, link.max_age, address_text, std::nullopt};
      if (general.delete_log_file != kNoLog) purge.delete_log_file = general.delete_log_file;
      listed = PurgeAgedBundles(purge, RealFileSystem(), g_log, nullptr, consider);
    }
    if (!listed) leftovers.Find(RealFileSystem(), filebox);
    leftovers.Tidy(RealFileSystem(), filebox, g_log);
  }
  HonourStop();

  ExtensionRule rule{link.arc_size, HighestLetter(general.arc_extension), g_busy.may_touch};
  // Runs that add to the filebox's bundles take turns; one that finds another
  // run at it changes no bundle and makes a new one.
  if (g_lock.TryLock(filebox) == FileboxLock::kBusy) {
    rule.may_add = false;
    g_log.Write(g_log.Text("Файлбокс занят другой копией программы, создаем новый бандл."));
  }
  const std::vector<PacketFacts> packets = ReadPacketFacts(PacketsOfCall(argument2));
  ArchiverOutcome archiver;
  for (int packing = 1;; ++packing) {
    BeginTheBundle(address, filebox, extension, rule, packets);
    HonourStop();
    // The archiver writes the bundle under its private name.
    archiver =
        RunArchiver(ComposeArchiverCommand(link.arc_command, filebox, g_work.work, argument2),
                    link.arc_timeout, g_log);
    if (!archiver.Succeeded() ||
        PublishTheBundle(packets, rule.highest_letter, packing == kPackings, archiver)) {
      break;
    }
  }
  // RunArchiver has logged the failure of a start itself.
  if (archiver.end != ArchiverOutcome::End::kNotStarted) {
    if (archiver.Succeeded() && link.repack_flag != kNoFlag)
      WriteRepackFlag(link.repack_flag, g_log);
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
