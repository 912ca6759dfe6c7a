// A stand-in for an archiver, for the end-to-end tests. Its options come first
// and are followed by the words that Quillox adds (the bundle path and the
// packets):
//   --record FILE  append every word received, one per line, and an empty line
//   --inherited    also record "open: N" for each descriptor above 2 it
//                  received, and "SIGPIPE ignored" or "SIGPIPE default"
//   --grow N       append N bytes to the bundle named by the first other word
//                  (1 byte when not given, as an archiver that adds something)
//   --write-nothing  leave the bundle as it is
//   --zip          write the bundle anew as a ZIP file holding the packets
//                  named by the words after it (a packet, or @ and a list)
//   --leave-out NAME  with --zip, leave out the packet of that file name
//   --exit N       end with exit code N (all 32 bits of it under Windows)
//   --signal N     end by signal N
//   --child        leave a process behind that lives on for half a minute
//   --sleep N      wait N seconds first (the process left behind, under Windows)
//   --linger N     wait N seconds last, once the words are recorded and the
//                  bundle written: an archiver slow to end
//   --print        write on standard output and standard error
//   --copy FROM TO copy the file FROM to TO, as it is while the archiver runs
//   --say HEX      write the bytes HEX (two hex digits a byte) and a line end on standard output
//   --pids FILE    write "PID PARENT" of this process into FILE (whole once it is there)
//   --ignore-term  ignore SIGTERM from here on (POSIX only)
//   --stubborn FILE  leave a process behind that ignores SIGTERM, holds the
//                  output open and lives a minute; its pid goes into FILE
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/stand_in.h"
#include "tests/support/zip_writer.h"

using namespace quillox::testing;

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The packets of the words after the bundle: each a packet, or @ and a list.
std::vector<std::string> Packets(int argc, char** argv, int first) {
  std::vector<std::string> packets;
  for (int k = first; k < argc; ++k) {
    const std::string word = argv[k];
    if (word.empty() || word[0] != '@') {
      packets.push_back(word);
      continue;
    }
    std::istringstream list(FileBytes(word.substr(1)));
    for (std::string line; std::getline(list, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) packets.push_back(line);
    }
  }
  return packets;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> inherited = InheritedDescriptors();
  const std::string pipe_signal = PipeSignalDisposition();

  std::string record;
  bool report_inherited = false;
  long grow = 1;
  bool zip = false;
  std::string leave_out;
  int exit_code = 0;
  int signal_number = 0;
  int linger_seconds = 0;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else if (option == "--copy" && i + 2 < argc) {
      const std::string from = argv[++i];
      std::ofstream(argv[++i], std::ios::binary) << FileBytes(from);
    } else if (option == "--inherited") {
      report_inherited = true;
    } else if (option == "--grow" && i + 1 < argc) {
      grow = std::atol(argv[++i]);
    } else if (option == "--write-nothing") {
      grow = 0;
    } else if (option == "--zip") {
      zip = true;
    } else if (option == "--leave-out" && i + 1 < argc) {
      leave_out = argv[++i];
    } else if (option == "--exit" && i + 1 < argc) {
      exit_code = static_cast<int>(std::strtoul(argv[++i], nullptr, 10));
    } else if (option == "--signal" && i + 1 < argc) {
      signal_number = std::atoi(argv[++i]);
    } else if (option == "--child") {
      LeaveChildBehind();
    } else if (option == "--sleep" && i + 1 < argc) {
      std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[++i])));
    } else if (option == "--linger" && i + 1 < argc) {
      linger_seconds = std::atoi(argv[++i]);
    } else if (option == "--say" && i + 1 < argc) {
      const std::string hex = argv[++i];
      std::string bytes;
      for (size_t k = 0; k + 1 < hex.size(); k += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
      }
      std::cout << bytes << std::endl;
    } else if (option == "--pids" && i + 1 < argc) {
      WriteWhole(argv[++i], std::to_string(CurrentPid()) + " " + std::to_string(ParentPid()));
    } else if (option == "--ignore-term") {
      IgnoreTerminationSignal();
    } else if (option == "--stubborn" && i + 1 < argc) {
      LeaveStubbornChild(argv[++i]);
    } else if (option == "--print") {
      std::cout << "ARCHIVER OUTPUT" << std::endl;
      std::cerr << "ARCHIVER ERROR" << std::endl;
    } else {
      break;
    }
  }
  if (!record.empty()) {
    std::ofstream out(record, std::ios::app | std::ios::binary);
    for (int k = 1; k < argc; ++k) out << argv[k] << '\n';
    if (report_inherited) {
      for (int fd : inherited) out << "open: " << fd << '\n';
      out << pipe_signal << '\n';
    }
    out << '\n';
  }
  if (zip && i < argc) {
    std::vector<ZipFile> files;
    for (const std::string& packet : Packets(argc, argv, i + 1)) {
      if (BaseName(packet) != leave_out) files.push_back({BaseName(packet), FileBytes(packet)});
    }
    std::ofstream(argv[i], std::ios::binary | std::ios::trunc) << MakeZip(files);
  } else if (grow > 0 && i < argc) {
    std::ofstream bundle(argv[i], std::ios::app | std::ios::binary);
    bundle << std::string(grow, 'z');
  }
  if (signal_number != 0) RaiseSignal(signal_number);
  std::this_thread::sleep_for(std::chrono::seconds(linger_seconds));
  return exit_code;
}
