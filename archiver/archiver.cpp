#include "archiver/archiver.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

namespace quillox {

std::string ComposeArchiverCommand(const std::string& arc_command, const std::string& filebox_path,
                                   const std::string& bundle_name, const std::string& argument2) {
  return arc_command + " " + ShortPathForm(filebox_path) + kDirSeparator + bundle_name + " " +
         argument2;
}

std::optional<uint32_t> RunArchiver(const std::string& command_line, RunLog& log) {
  log.Write(Cp866("Запускаем архиватор:"));
  const std::optional<uint32_t> exit_code = RunCommandLine(command_line);
  if (!exit_code) {
    log.Write(Cp866("   ошибка запуска архиватора."));
    log.Write("   " + command_line);
    log.Write(Cp866("Aварийное завершение работы."));
    return std::nullopt;
  }
  log.Write(Cp866("   код завершения архиватора - ") +
            std::to_string(static_cast<int32_t>(*exit_code)) + ".");
  return exit_code;
}

void WriteRepackFlag(const std::string& path, RunLog& log) {
  if (!path.empty()) WriteNewFile(path, "This flag greated Quillox.\r\n");
  log.Write(Cp866("Создаем флаг для перепаковки почтовой очереди."));
}

}  // namespace quillox
