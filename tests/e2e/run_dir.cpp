#include "tests/e2e/run_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace quillox::testing {
namespace {

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> Environment(const RunOptions& options) {
  const char* path = std::getenv("PATH");
  return {
      std::string("PATH=") + (path ? path : "/usr/bin:/bin"),
      "LC_ALL=" + options.locale,
      "TZ=UTC0",
      // faketime preloads its library in front of the sanitizer runtime.
      "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1",
      "FAKETIME_DONT_FAKE_MONOTONIC=1",
  };
}

}  // namespace

RunDir::RunDir() {
  std::filesystem::copy_file(QUILLOX_BINARY, dir_ / "quillox");
  std::filesystem::copy_file(STAND_IN_ARCHIVER, dir_ / "stand-in");
}

void RunDir::Config(const std::string& text) {
  WriteFile(dir_ / "Quillox.cfg", Replace(text, "@DIR", dir_.path()));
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
  return dir_ / "stand-in" + " --record " + (dir_ / "words") + (options.empty() ? "" : " " + options);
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
      words.push_back(line);
    }
  }
  return calls;
}

ProcessResult RunDir::Run(const std::vector<std::string>& arguments, const RunOptions& options) {
  std::vector<std::string> argv;
  if (options.address_space_kb > 0) {
    argv = {"sh", "-c", "ulimit -v " + std::to_string(options.address_space_kb) + " && exec \"$@\"", "sh"};
  }
  if (!options.fake_time.empty()) argv.insert(argv.end(), {"faketime", options.fake_time});
  argv.push_back(dir_ / "quillox");
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunProcess(argv, Environment(options), dir_.path());
}

std::vector<std::string> RunDir::Log(const std::string& name) const {
  return LogTexts(ReadFile(dir_ / name));
}

void RunDir::Touch(const std::string& path, const std::string& local_time) {
  ASSERT_EQ(0, RunProcess({"touch", "-d", local_time, path}, Environment({}), dir_.path()).exit_code);
}

std::string Cp866Banner() {
  return "\xD6" + std::string(77, '\xC4') + "\xB7\n" + "\xBA" + std::string(29, ' ') +
         "Quillox  v1.3b/w32" + std::string(30, ' ') + "\xBA\n" + "\xD3" + std::string(77, '\xC4') +
         "\xBD\n";
}

}  // namespace quillox::testing
