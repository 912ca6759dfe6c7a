#include "platform/posix/command_words.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(SplitCommandWords, SplitsAtBlanksAndKeepsQuotedStretches) {
  using Words = std::vector<std::string>;
  const struct {
    const char* line;
    Words want;
  } kCases[] = {
      {"7zz a -tzip /box/1241FFCC.WE0 @/out/list", {"7zz", "a", "-tzip", "/box/1241FFCC.WE0", "@/out/list"}},
      {"  a \t b  ", {"a", "b"}},
      {"\"/opt/my arc/7zz\" a", {"/opt/my arc/7zz", "a"}},
      {"x\"a b\"y z", {"xa by", "z"}},
      {"a \"\" b", {"a", "", "b"}},
      {"a \"open to the end", {"a", "open to the end"}},
      {"; $(rm -rf /) * | `x` &", {";", "$(rm", "-rf", "/)", "*", "|", "`x`", "&"}},
      {"", {}},
      {" \t ", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.want, SplitCommandWords(c.line));
  }
}

}  // namespace
}  // namespace quillox
