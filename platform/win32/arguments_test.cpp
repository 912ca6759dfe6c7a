#include "platform/win32/arguments.h"

#include <gtest/gtest.h>

#include "platform/process.h"

namespace quillox {
namespace {

TEST(SplitCommandLine, BlanksSeparateQuotesGroupBackslashesStay) {
  using Words = std::vector<std::string>;
  const struct {
    const char* command_line;
    Words want;
  } kCases[] = {
      {"quillox.exe 00000000.WE0 @C:\\OUT\\PKTLIST.LST",
       {"quillox.exe", "00000000.WE0", "@C:\\OUT\\PKTLIST.LST"}},
      // A tosser's @"%OUTDIR%"PKTLIST.LST with OUTDIR ending in a backslash.
      {"\"C:\\FIDO\\QUILLOX\\quillox.exe\" 00000000.WE0 \"@C:\\FIDO\\OUT DIR\\\"PKTLIST.LST",
       {"C:\\FIDO\\QUILLOX\\quillox.exe", "00000000.WE0", "@C:\\FIDO\\OUT DIR\\PKTLIST.LST"}},
      {"q \"C:\\OUT DIR\\\\\"a.pkt", {"q", "C:\\OUT DIR\\\\a.pkt"}},
      {"q a\\\"b c\"", {"q", "a\\b c"}},
      {"q ab\"c d\"e", {"q", "abc de"}},
      {"  q \t a\t\tb  ", {"q", "a", "b"}},
      {"q \"\" a \"\"\"\"", {"q", "", "a", ""}},
      {"q \"an unended stretch  ", {"q", "an unended stretch  "}},
      {"q \\\\server\\share\\x.pkt", {"q", "\\\\server\\share\\x.pkt"}},
      {"", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command_line);
    EXPECT_EQ(c.want, SplitCommandLine(c.command_line));
  }
}

TEST(CommandLineWord, QuotesOnlyWhatTheRuntimeWouldSplit) {
  const struct {
    const char* word;
    const char* want;
  } kCases[] = {
      {"@C:\\OUT\\PKTLIST.LST", "@C:\\OUT\\PKTLIST.LST"},
      {"C:\\BOXES\\\\1241FFCC.WE0", "C:\\BOXES\\\\1241FFCC.WE0"},
      {"\\\\server\\share\\x.pkt", "\\\\server\\share\\x.pkt"},
      {"", ""},
      {"@C:\\FIDO\\OUT DIR\\PKTLIST.LST", "\"@C:\\FIDO\\OUT DIR\\PKTLIST.LST\""},
      {"a\tb", "\"a\tb\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"C:\\OUT DIR\\", "\"C:\\OUT DIR\\\\\""},
      {"C:\\OUT DIR\\\\", "\"C:\\OUT DIR\\\\\\\\\""},
      {"a\\\\b c", "\"a\\\\b c\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(c.want, CommandLineWord(c.word));
  }
}

}  // namespace
}  // namespace quillox
