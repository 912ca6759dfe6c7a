#include "archiver/archiver.h"

#include "archiver/output_lines.h"
#include "platform/files.h"
#include "platform/process.h"

namespace quillox {

ArchiverCommand ComposeArchiverCommand(const std::string& arc_command,
                                       const std::string& filebox_path,
                                       const std::string& bundle_name,
                                       const std::string& argument2) {
  return {arc_command, {ShortPathForm(filebox_path) + kDirSeparator + bundle_name, argument2}};
}

std::string CommandLineText(const ArchiverCommand& command) {
  return JoinCommandLine(command.command, command.words);
}

uint32_t ArchiverOutcome::RunExitCode() const {
  switch (end) {
    case End::kExited:
      return exit_code;
    case End::kNotStarted:
      return 255;
    case End::kTimedOut:
      return kTimedOutExitCode;
    case End::kStopped:
      return StoppedExitCode(stop_signal);
  }
  return 1;
}

ArchiverOutcome RunArchiver(const ArchiverCommand& command, uint32_t timeout_seconds, RunLog& log) {
  log.Write(log.Text("Запускаем архиватор:"));
  ProgramResult result = RunProgram(command.command, command.words, timeout_seconds);
  ArchiverOutcome outcome;
  outcome.exit_code = result.exit_code;
  outcome.stop_signal = result.stop_signal;
  switch (result.end) {
    case ProgramResult::End::kNotStarted:
      outcome.end = ArchiverOutcome::End::kNotStarted;
      log.Write(log.Text("   ошибка запуска архиватора."));
      log.Write("   " + log.Outside(CommandLineText(command)));
      log.Write(log.Text("Aварийное завершение работы."));
      return outcome;
    case ProgramResult::End::kExited:
      outcome.end = ArchiverOutcome::End::kExited;
      log.Write(log.Text("   код завершения архиватора - ") +
                std::to_string(static_cast<int32_t>(result.exit_code)) + ".");
      break;
    case ProgramResult::End::kTimedOut:
      outcome.end = ArchiverOutcome::End::kTimedOut;
      log.Write(log.Text("   архиватор не завершился за ") + std::to_string(timeout_seconds) +
                log.Text(" сек. и остановлен."));
      break;
    case ProgramResult::End::kStopped:
      outcome.end = ArchiverOutcome::End::kStopped;
      log.Write(log.Text("   получен сигнал ") + std::to_string(result.stop_signal) +
                log.Text(", архиватор остановлен."));
      break;
  }
  // Kept also after a success, for a check of the bundle that may fail it yet.
  if (!result.output.empty()) {
    outcome.last_lines =
        LastOutputLines(ProgramOutputText(result.output, log.charset()), result.output_cut, log.charset());
  }
  if (!outcome.Succeeded()) LogArchiverOutput(outcome, log);
  return outcome;
}

void LogArchiverOutput(const ArchiverOutcome& outcome, RunLog& log) {
  if (outcome.last_lines.empty()) return;
  log.Write(log.Text("   последние строки вывода архиватора:"));
  for (const std::string& line : outcome.last_lines) log.Write("   " + line);
}

void WriteRepackFlag(const std::string& path, RunLog& log) {
  // A flag that stands already tells the mailer all the same.
  bool created = false;
  const NameRefusal refusal =
      path.empty() ? NameRefusal::kNone
                   : CreateFlagFile(path, "This flag greated Quillox.\r\n", &created);
  log.Write(log.Text("Создаем флаг для перепаковки почтовой очереди."));
  if (refusal != NameRefusal::kNone && refusal != NameRefusal::kExists) {
    log.Write(log.Text("   флаг не создан: ") + log.Text(RefusalText(refusal)));
  }
}

}  // namespace quillox
