#include "platform/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_files.h"

namespace quillox {
namespace {

// PATH and the current directory as a test sets them, put back afterwards.
class SearchPlace {
 public:
  SearchPlace(const char* path, const std::string& dir)
      : previous_dir_(std::filesystem::current_path()) {
    const char* previous = getenv("PATH");
    had_path_ = previous != nullptr;
    if (had_path_) previous_path_ = previous;
    setenv("PATH", path, 1);
    std::filesystem::current_path(dir);
  }
  ~SearchPlace() {
    if (had_path_) {
      setenv("PATH", previous_path_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    std::filesystem::current_path(previous_dir_);
  }

 private:
  bool had_path_ = false;
  std::string previous_path_;
  std::filesystem::path previous_dir_;
};

void WriteProgram(const std::string& path, const std::string& bytes, mode_t mode = 0755) {
  testing::WriteFile(path, bytes);
  chmod(path.c_str(), mode);
}

TEST(FindProgram, SaysWhyTheSystemCannotStartTheFile) {
  testing::TempDir dir;
  WriteProgram(dir / "not-executable", "#!/bin/sh\n", 0644);
  std::filesystem::create_directory(dir / "directory");
  const struct {
    const char* what;
    std::string bytes;
    std::string problem;  // a part of it; empty: it can be started
  } kCases[] = {
      {"a script", "#!/bin/sh\nexit 0\n", ""},
      {"blanks and an argument", "#! /bin/sh -e\nexit 0\n", ""},
      // Run through /bin/sh, as execvp and shells run it.
      {"a script without #!", "exit 0\n", ""},
      {"an empty file", "", ""},
      {"a missing interpreter", "#!/usr/local/bin/no-such-shell\n",
       "its #! line names the interpreter /usr/local/bin/no-such-shell, and there is no such file"},
      {"an interpreter that cannot run", "#!" + (dir / "not-executable") + "\n",
       "which is not an executable file"},
      {"a directory as interpreter", "#!" + (dir / "directory") + "\n",
       "which is not an executable file"},
      {"DOS line ends", "#!/bin/sh\r\nexit 0\r\n",
       "its #! line ends in a carriage return (DOS line ends), so the system looks for the "
       "interpreter '/bin/sh' "
       "followed by a carriage return"},
      {"DOS line ends after an argument", "#!/bin/sh -e\r\n",
       "which the interpreter /bin/sh gets at the end of its last argument"},
      {"no interpreter", "#!\n", "its #! line names no interpreter"},
      {"a line without its end", "#!/bin/sh", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    WriteProgram(dir / "archiver", c.bytes);
    const ProgramLookup found = FindProgram(dir / "archiver" + " a -y");
    EXPECT_EQ(dir / "archiver", found.path);
    if (c.problem.empty()) {
      EXPECT_EQ("", found.problem);
    } else {
      EXPECT_NE(std::string::npos, found.problem.find(c.problem)) << found.problem;
    }
    EXPECT_FALSE(found.through_path);
  }
  EXPECT_EQ("it is not executable", FindProgram(dir / "not-executable").problem);
  EXPECT_EQ("it is not a file", FindProgram(dir / "directory").problem);
  EXPECT_EQ("there is no such file", FindProgram(dir / "missing").problem);
}

TEST(FindProgram, LooksThroughPathAsTheSystemDoes) {
  testing::TempDir dir;
  for (const char* sub : {"bin", "other", "cwd"}) std::filesystem::create_directory(dir / sub);
  WriteProgram(dir / "bin/packer", "#!/bin/sh\n");
  WriteProgram(dir / "cwd/packer", "#!/bin/sh\n");
  // A directory and a file that is not executable are passed over.
  std::filesystem::create_directory(dir / "other/packer");
  WriteProgram(dir / "other/plain", "#!/bin/sh\n", 0644);
  // An executable at the bundle's path is no program for an empty command.
  WriteProgram(dir / "cwd/1241FFCC.WE0", "#!/bin/sh\n");
  const std::string in_path = dir / "other" + ":" + (dir / "bin");
  const struct {
    std::string path;
    std::string command;
    std::string found;  // "" when none
    bool relative;
  } kCases[] = {
      {in_path, "packer a", dir / "bin/packer", false},
      {in_path, "plain", "", false},
      // An empty element is the current directory.
      {":" + (dir / "bin"), "packer", "./packer", true},
      {dir / "bin" + ":", "packer", dir / "bin/packer", false},
      {dir / "other" + "::", "packer", "./packer", true},
      // Found where PATH names it, but from another directory other/packer may come first.
      {"other:" + (dir / "bin"), "packer", dir / "bin/packer", true},
      {"bin", "packer", "bin/packer", true},
      {"", "", "", false},
      {":", "   ", "", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("PATH=" + c.path + " command=" + c.command);
    SearchPlace place(c.path.c_str(), c.found == "bin/packer" ? dir.path() : dir / "cwd");
    const ProgramLookup found = FindProgram(c.command);
    if (c.found.empty()) {
      EXPECT_NE("", found.problem);
    } else {
      EXPECT_EQ(c.found, found.path);
      EXPECT_EQ("", found.problem);
      EXPECT_TRUE(found.through_path);
      EXPECT_EQ(c.relative, found.relative);
    }
  }
  SearchPlace place(in_path.c_str(), dir / "cwd");
  EXPECT_EQ("the command is empty", FindProgram("").problem);
  const ProgramLookup relative = FindProgram("../bin/packer");
  EXPECT_EQ("", relative.problem);
  EXPECT_TRUE(relative.relative);
  EXPECT_FALSE(relative.through_path);
}

}  // namespace
}  // namespace quillox
