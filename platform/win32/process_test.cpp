#include "platform/process.h"

#include <gtest/gtest.h>

#include "platform/win32/win32_util.h"
#include "tests/support/test_files.h"

namespace quillox {
namespace {

TEST(InitProcess, LetsGoOfAClosedStandardHandle) {
  testing::TempDir dir;
  // A handle that the caller closed before handing it on: its number is free
  // for the next file this process opens.
  const HANDLE closed = OpenDiskFile(dir / "closed", GENERIC_WRITE, 0, CREATE_ALWAYS);
  CloseHandle(closed);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, closed);
  InitProcess();
  const HANDLE log =
      OpenDiskFile(dir / "quillox.log", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  PrintLine("console text");
  CloseHandle(log);
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  ASSERT_EQ(closed, log) << "the system gave the log another number";
  EXPECT_EQ("", testing::ReadFile(dir / "quillox.log"));
}

}  // namespace
}  // namespace quillox
