#include "tests/e2e/run_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "publish/private_name.h"

namespace quillox::testing {
namespace {

std::vector<std::string> Environment(const RunOptions& options) {
  const char* path = std::getenv("PATH");
  std::vector<std::string> environment = {
      std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
      "LC_ALL=" + options.locale,
      "TZ=" + options.time_zone,
      // faketime preloads its library in front of the sanitizer runtime.
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1",
      "FAKETIME_DONT_FAKE_MONOTONIC=1",
  };
  environment.insert(environment.end(), options.environment.begin(), options.environment.end());
  return environment;
}

// The console text with its line ends, which must all be kLineEnd, as "\n".
std::string WithLineFeeds(const std::string& output) {
  const std::string line_end = kLineEnd;
  std::string text;
  for (size_t i = 0; i < output.size(); ++i) {
    if (output.compare(i, line_end.size(), line_end) == 0) {
      text += '\n';
      i += line_end.size() - 1;
      continue;
    }
    if (output[i] == '\n') ADD_FAILURE() << "a console line ends in a bare line feed";
    text += output[i];
  }
  return text;
}

}  // namespace

bool RunOptions::NeedsDynamic() const {
  const auto preloads = [](const std::string& entry) { return entry.rfind("LD_PRELOAD=", 0) == 0; };
  return dynamic || !fake_time.empty() ||
         std::any_of(environment.begin(), environment.end(), preloads);
}

RunDir::RunDir() {
  std::filesystem::copy_file(QUILLOX_BINARY, dir_ / Executable("quillox"));
  std::filesystem::copy_file(QUILLOX_CHECK_BINARY, dir_ / Executable("quillox-check"));
  std::filesystem::copy_file(STAND_IN_ARCHIVER, dir_ / Executable("stand-in"));
}

void RunDir::Config(const std::string& text) { WriteFile(dir_ / "Quillox.cfg", Paths(text)); }

std::string RunDir::Paths(const std::string& text) const {
  std::string result;
  size_t from = 0;
  for (size_t at; (at = text.find("@DIR", from)) != std::string::npos; from = at) {
    result += text.substr(from, at - from) + dir_.path();
    at += 4;
    const size_t end = std::min(text.find_first_of(" \t\r\n\"", at), text.size());
    result += NativePath(text.substr(at, end - at));
    at = end;
  }
  return result + text.substr(from);
}

std::string RunDir::Packet(const std::string& data_name, const std::string& name) {
  std::filesystem::copy_file(std::string(QUILLOX_TEST_DATA) + "/" + data_name, dir_ / name);
  return dir_ / name;
}

std::string RunDir::HeaderPacket(const std::string& name, int zone, int net, int node, int point) {
  std::string header(60, '\0');
  const auto put = [&header](size_t offset, int value) {
    header[offset] = static_cast<char>(value & 0xFF);
    header[offset + 1] = static_cast<char>(value >> 8 & 0xFF);
  };
  put(0, 0x0001);
  put(2, node);
  put(22, net);
  put(48, zone);
  put(52, point);
  WriteFile(dir_ / name, header);
  return dir_ / name;
}

std::string RunDir::StandIn(const std::string& options) const {
  return dir_ / Executable("stand-in") + " --record " + (dir_ / "words") + (options.empty() ? "" : " " + options);
}

std::vector<std::vector<std::string>> RunDir::Calls() const {
  std::vector<std::vector<std::string>> calls;
  std::vector<std::string> words;
  const std::string text = ReadFile(dir_ / "words");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.empty()) {
      calls.push_back(words);
      words.clear();
    } else {
      words.push_back(WithoutPid(line));
    }
  }
  return calls;
}

std::string WithoutPid(std::string text) {
  const std::string prefix = ".quillox-";
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    const size_t digits = at + prefix.size();
    size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == digits) continue;
    text.replace(digits, end - digits, "PID");
    // A private directory's random part, up to the separator before the bundle.
    const size_t random = digits + 4;
    const size_t random_end = text.find_first_of("/\\", random);
    const size_t length = (random_end == std::string::npos ? text.size() : random_end) - random;
    if (random <= text.size() && text.compare(random - 1, 1, ".") == 0 &&
        length == kPrivateNameRandom &&
        text.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", random) >= random + length) {
      text.replace(random, length, std::string(kPrivateNameRandom, 'X'));
    }
  }
  return text;
}

ProcessResult RunDir::Run(const std::vector<std::string>& arguments, const RunOptions& options) {
  return RunHere("quillox", arguments, options);
}

ProcessResult RunDir::Check(const std::vector<std::string>& arguments, const RunOptions& options) {
  return RunHere("quillox-check", arguments, options);
}

ProcessResult RunDir::RunHere(const std::string& program, const std::vector<std::string>& arguments,
                              const RunOptions& options) {
  const bool dynamic = options.NeedsDynamic();
  const bool checker = program == "quillox-check";
  const std::string static_binary = checker ? QUILLOX_CHECK_BINARY : QUILLOX_BINARY;
  const std::string dynamic_binary = checker ? QUILLOX_CHECK_DYNAMIC_BINARY : QUILLOX_DYNAMIC_BINARY;
  if (dynamic != (dynamic_in_place_.count(program) != 0) && static_binary != dynamic_binary) {
    const std::string copy = dir_ / Executable(program);
    // Removed first: a copy being run cannot be written over.
    std::filesystem::remove(copy);
    std::filesystem::copy_file(dynamic ? dynamic_binary : static_binary, copy);
    if (dynamic) {
      dynamic_in_place_.insert(program);
    } else {
      dynamic_in_place_.erase(program);
    }
  }
  std::vector<std::string> argv;
  if (options.address_space_kb > 0) {
    argv = {"sh", "-c", "ulimit -v " + std::to_string(options.address_space_kb) + " && exec \"$@\"", "sh"};
  } else if (options.through_shell) {
    // A list, which the shell does not replace by the program.
    argv = {"sh", "-c", "\"$@\"; exit $?", "sh"};
  }
  argv.push_back(dir_ / Executable(program));
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProcessResult result;
  if (options.kill_after_us >= 0) {
    result = RunProcessKilled(argv, Environment(options), dir_.path(), options.kill_after_us);
    // However it is killed, a run leaves nothing of its own waiting (Windows:
    // an archiver held suspended outside the job), nor running on unbounded.
    EXPECT_EQ(0, result.left_running) << "a process of the killed run was left running";
  } else if (options.user >= 0) {
    result = RunProcessAs(options.user, options.fake_time, argv, Environment(options), dir_.path());
  } else if (options.fake_time.empty()) {
    result = RunProcess(argv, Environment(options), dir_.path());
  } else {
    result = RunProcessAt(options.fake_time, argv, Environment(options), dir_.path());
  }
  result.output = WithLineFeeds(result.output);
  return result;
}

ProcessResult RunDir::RunLine(const std::string& command_line, const RunOptions& options) {
  ProcessResult result = RunCommandLine(command_line, Environment(options), dir_.path());
  result.output = WithLineFeeds(result.output);
  return result;
}

std::vector<std::string> RunDir::Log(const std::string& name) const {
  return LogTexts(ReadFile(dir_ / name));
}

void RunDir::Touch(const std::string& path, const std::string& local_time) {
  ASSERT_TRUE(SetLastWriteTime(path, local_time)) << path;
}

std::string Cp866Banner() {
  return "\xD6" + std::string(77, '\xC4') + "\xB7\n" + "\xBA" + std::string(29, ' ') +
         "Quillox  v1.3b/w32" + std::string(30, ' ') + "\xBA\n" + "\xD3" + std::string(77, '\xC4') +
         "\xBD\n";
}

}  // namespace quillox::testing
