#include "archiver/archiver.h"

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

std::optional<uint32_t> RunArchiver(const ArchiverCommand& command, RunLog& log) {
  log.Write(log.Text("Запускаем архиватор:"));
  const std::optional<uint32_t> exit_code = RunProgram(command.command, command.words);
  if (!exit_code) {
    log.Write(log.Text("   ошибка запуска архиватора."));
    log.Write("   " + log.Outside(CommandLineText(command)));
    log.Write(log.Text("Aварийное завершение работы."));
    return std::nullopt;
  }
  log.Write(log.Text("   код завершения архиватора - ") +
            std::to_string(static_cast<int32_t>(*exit_code)) + ".");
  return exit_code;
}

void WriteRepackFlag(const std::string& path, RunLog& log) {
  if (!path.empty()) WriteNewFile(path, "This flag greated Quillox.\r\n");
  log.Write(log.Text("Создаем флаг для перепаковки почтовой очереди."));
}

}  // namespace quillox
