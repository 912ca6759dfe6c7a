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
//   --zip-add      add the packets to the ZIP bundle as an archiver that
//                  updates in place does: the new entries where its directory
//                  began, the directory after them; only its end is read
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
//   --escaper FILE leave a process behind in a session of its own (setsid),
//                  which records each SIGTERM in FILE.signals and lives on
//                  after it, a minute; its pid goes into FILE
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

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

// A ZIP file of one disk without a comment, its end read, its packets added.
void AddToZip(const std::string& bundle, const std::vector<std::string>& packets) {
  std::fstream file(bundle, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(0, std::ios::end);
  const uint64_t size = static_cast<uint64_t>(file.tellg());
  std::string end(22, '\0');
  file.seekg(static_cast<std::streamoff>(size - 22));
  file.read(end.data(), 22);
  const uint32_t directory_size = Get32(end, 12);
  const uint32_t directory_offset = Get32(end, 16);
  const uint32_t count = Get32(end, 8) & 0xFFFF;
  std::string directory(directory_size, '\0');
  file.seekg(directory_offset);
  file.read(directory.data(), directory_size);
  std::string added;
  uint32_t offset = directory_offset;
  for (const std::string& packet : packets) {
    const std::string name = BaseName(packet);
    // One file, and its directory entry, as MakeZip writes them.
    std::string one = MakeZip({{name, FileBytes(packet)}});
    const uint32_t local_size = Get32(one, one.size() - 6);
    std::string local = one.substr(0, local_size);
    std::string entry = one.substr(local_size, one.size() - 22 - local_size);
    const uint32_t shifted = offset;
    for (int k = 0; k < 4; ++k) entry[42 + k] = static_cast<char>(shifted >> (8 * k) & 0xFF);
    added += local;
    directory += entry;
    offset += static_cast<uint32_t>(local.size());
  }
  std::string tail = directory;
  Put32(&tail, 0x06054b50);
  Put16(&tail, 0);
  Put16(&tail, 0);
  Put16(&tail, count + static_cast<uint32_t>(packets.size()));
  Put16(&tail, count + static_cast<uint32_t>(packets.size()));
  Put32(&tail, static_cast<uint32_t>(directory.size()));
  Put32(&tail, offset);
  Put16(&tail, 0);
  file.seekp(directory_offset);
  file.write(added.data(), static_cast<std::streamsize>(added.size()));
  file.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<int> inherited = InheritedDescriptors();
  const std::string pipe_signal = PipeSignalDisposition();

  std::string record;
  bool report_inherited = false;
  long grow = 1;
  bool zip = false;
  bool zip_add = false;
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
    } else if (option == "--zip-add") {
      zip_add = true;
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
    } else if (option == "--escaper" && i + 1 < argc) {
      LeaveEscapingChild(argv[++i]);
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
  if (zip_add && i < argc) {
    AddToZip(argv[i], Packets(argc, argv, i + 1));
  } else if (zip && i < argc) {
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
