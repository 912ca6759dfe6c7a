#pragma once

#include <set>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/test_files.h"

namespace quillox::testing {

struct RunOptions {
  std::string fake_time;  // "YYYY-MM-DD hh:mm:ss" for faketime; empty for the real clock
  std::string locale = "C";
  // The run's TZ on POSIX; under Wine a run has the zone of the test's own process.
  std::string time_zone = "UTC0";
  long address_space_kb = 0;  // a limit on the run's memory, as `ulimit -v` sets it
  // More "NAME=value" entries for the run; LD_PRELOAD among them takes the
  // dynamic build, as faketime does.
  std::vector<std::string> environment;
  bool dynamic = false;  // the dynamic build even with nothing preloaded
  // POSIX, from a test run as root: the user id that the run has (its group
  // the same number), as RunProcessAs gives it; -1 for the test's own.
  int user = -1;
  // On the real clock: the run killed this many microseconds after its start
  // (RunProcessKilled); -1 for a run that ends by itself.
  long kill_after_us = -1;
  // POSIX: the program started by a shell that waits for it, as crashmail
  // runs its packer through `sh -c`: the shell is its parent, the test the
  // shell's.
  bool through_shell = false;

  // Whether the run needs the build that a preloaded library reaches.
  bool NeedsDynamic() const;
};

// A directory set up as a sysop would: a copy of the executable, a
// Quillox.cfg beside it, the stand-in archiver and real packets.
class RunDir {
 public:
  RunDir();

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // Writes Quillox.cfg; "@DIR" in the text stands for this directory.
  void Config(const std::string& text);
  // The text with each "@DIR" path ("@DIR/boxes/@LTMAIL") made a path of this
  // directory in the system's form.
  std::string Paths(const std::string& text) const;
  // A copy of a packet from the test data, returning its path.
  std::string Packet(const std::string& data_name, const std::string& name);
  // A packet header of 60 bytes addressed to `address` ("zone:net/node.point").
  std::string HeaderPacket(const std::string& name, int zone, int net, int node, int point);
  // The stand-in archiver's command, recording into "words" here.
  std::string StandIn(const std::string& options = "") const;
  // The words the stand-in received, call by call, each WithoutPid.
  std::vector<std::vector<std::string>> Calls() const;

  // Runs the copy of the executable here: the static one that ships, or the
  // dynamic build of the same sources where the options need it (a copy of
  // the other kind is replaced first). Its console lines, which must end as
  // the system ends lines, come back ended by "\n".
  ProcessResult Run(const std::vector<std::string>& arguments, const RunOptions& options = {});
  // Runs the copy of quillox-check here, in the same way.
  ProcessResult Check(const std::vector<std::string>& arguments, const RunOptions& options = {});
  // Windows only: runs a command line exactly as written (UTF-8), as a
  // tosser hands it to the system, in this directory.
  ProcessResult RunLine(const std::string& command_line, const RunOptions& options = {});

  // The texts of the lines of a log file here, timestamps removed.
  std::vector<std::string> Log(const std::string& name = "quillox.log") const;

  // Sets a file's last-write time, in local time, as `touch -d` does.
  void Touch(const std::string& path, const std::string& local_time);

 private:
  ProcessResult RunHere(const std::string& program, const std::vector<std::string>& arguments,
                        const RunOptions& options);

  TempDir dir_;
  std::set<std::string> dynamic_in_place_;  // the programs whose dynamic build is here
};

// The text with the process id of each private name made "PID", and the
// random part of a private directory's name "XXXXXXXXXXXX":
// ".quillox-PID.XXXXXXXXXXXX/1241FFCC.WE0", ".quillox-PID.1241FFCC.WE0".
std::string WithoutPid(std::string text);

// The banner as the console receives it in code page 866.
std::string Cp866Banner();

}  // namespace quillox::testing
