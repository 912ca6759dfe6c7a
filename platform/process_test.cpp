#include "platform/process.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(OutputBlocks, GathersWholeLinesUpToTheBlockSize) {
  const std::string full(kOutputBlockBytes - 1, 'a');  // with its line end, a block
  const std::string half(kOutputBlockBytes / 2, 'b');
  const std::string over(kOutputBlockBytes + 10, 'c');
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> want;
  } kCases[] = {
      {"none", {}, {}},
      {"short ones, one block", {"one", "", "two"}, {"one\n\ntwo\n"}},
      {"a block's worth", {full}, {full + "\n"}},
      {"one more line", {full, "x"}, {full + "\n", "x\n"}},
      {"halves", {half, half, "x"}, {half + "\n", half + "\nx\n"}},
      {"a line longer than a block, whole", {"x", over, "y"}, {"x\n", over + "\n", "y\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, OutputBlocks(c.lines, "\n"));
  }
  EXPECT_EQ(std::vector<std::string>({"one\r\ntwo\r\n"}), OutputBlocks({"one", "two"}, "\r\n"));
}

}  // namespace
}  // namespace quillox
