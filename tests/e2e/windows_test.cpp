// What only the Windows build meets: its command line as one string, and a
// program folder that the ANSI code page cannot name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/run_dir.h"

namespace quillox::testing {
namespace {

class WindowsRun : public ::testing::Test {
 protected:
  WindowsRun() {
    std::filesystem::create_directory(run_ / "boxes");
    std::filesystem::create_directory(run_ / "OUT DIR");
    run_.Config("[general]\nLogFile=quillox.log\nDefaultFileBox=@DIR/boxes/@LTMAIL\n[compress]\n"
                "PKZIP=" + run_.StandIn() + "\n");
  }
  // The words that reached the archiver after the bundle: argument 2 as the run received it.
  std::string ArchiverArgument2() {
    const auto calls = run_.Calls();
    if (calls.size() != 1 || calls[0].size() < 4) return "no call";
    std::string words;
    for (size_t i = 3; i < calls[0].size(); ++i) words += (i > 3 ? " " : "") + calls[0][i];
    return words;
  }
  RunDir run_;
};

TEST_F(WindowsRun, BackslashBeforeAQuoteStaysABackslash) {
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "OUT DIR/0000aaaa.pkt");
  WriteFile(run_ / "OUT DIR/PKTLIST.LST", packet + "\r\n");
  const std::string program = "\"" + (run_ / "quillox.exe") + "\" 00000000.WE0 ";
  const struct {
    std::string argument2;  // as the tosser writes it
    std::string want;       // as the run hands it on
  } kCases[] = {
      // @"%OUTDIR%"PKTLIST.LST with OUTDIR ending in a backslash
      {"\"@" + (run_ / "OUT DIR") + "\\\"PKTLIST.LST", "@" + (run_ / "OUT DIR/PKTLIST.LST")},
      {"\"" + (run_ / "OUT DIR") + "\\\\\"0000aaaa.pkt", (run_ / "OUT DIR") + "\\\\0000aaaa.pkt"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.argument2);
    std::filesystem::remove(run_ / "words");
    const ProcessResult result = run_.RunLine(program + c.argument2);
    EXPECT_EQ(0, result.exit_code);
    EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
    EXPECT_EQ(c.want, ArchiverArgument2());
  }
}

TEST_F(WindowsRun, ProgramFolderOutsideTheAnsiCodePage) {
  // ctest runs this test under C.UTF-8, whose ANSI code page (1252) has no
  // Cyrillic letters (tests/test_properties.cmake).
  const std::filesystem::path folder = std::filesystem::u8path(run_.path() + "\\Почта");
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(run_ / "quillox.exe", folder / "quillox.exe");
  std::filesystem::rename(run_ / "Quillox.cfg", folder / "Quillox.cfg");
  const std::string packet = run_.Packet("netmail-to-2.463.52.0.pkt", "a.pkt");
  RunOptions options;
  options.locale = "C.UTF-8";
  // Started through CreateProcessW, as Explorer or a Unicode tosser starts it.
  const ProcessResult result =
      run_.RunLine("\"" + (folder / "quillox.exe").u8string() + "\" 00000000.WE0 " + packet, options);
  EXPECT_EQ(0, result.exit_code);
  EXPECT_EQ(Cp866Banner() + "Create(update) bandle for 2:463/52.0.\n", result.output);
  EXPECT_EQ(1u, run_.Calls().size());
  std::ifstream log(folder / "quillox.log", std::ios::binary);
  std::string line;
  EXPECT_TRUE(std::getline(log, line));
  EXPECT_TRUE(MatchesPattern(line, "99/99 99:99:99 Quillox  v1.3b/w32. ")) << line;
}

}  // namespace
}  // namespace quillox::testing
