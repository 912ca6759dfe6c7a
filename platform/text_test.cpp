#include "platform/text.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(Cp866, EncodesTheTextsOfTheRun) {
  const struct {
    const char* utf8;
    const char* cp866;
  } kCases[] = {
      {"ASCII stays: 2:463/52.0", "ASCII stays: 2:463/52.0"},
      {"Ошибка", "\x8E\xE8\xA8\xA1\xAA\xA0"},
      // The Latin capital A and the Latin small c stay Latin.
      {"Aварийное", "A\xA2\xA0\xE0\xA8\xA9\xAD\xAE\xA5"},
      {"спиcка", "\xE1\xAF\xA8" "c" "\xAA\xA0"},
      {"Ёё№", "\xF0\xF1\xFC"},
      {"╓─╖║╙╜│└", "\xD6\xC4\xB7\xBA\xD3\xBD\xB3\xC0"},
      {"€", "?"},
      {"\xFF", "?"},    // not UTF-8
      {"\xD0", "?"},    // cut short
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.cp866, Cp866(c.utf8));
  }
}

TEST(Cp866, EveryByteDecodesAndEncodesBack) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string cp866(1, static_cast<char>(byte));
    EXPECT_EQ(cp866, Cp866(Utf8FromCp866(cp866))) << byte;
  }
  EXPECT_EQ("\xD0\x90\xD1\x8F", Utf8FromCp866("\x80\xEF"));  // А я
  EXPECT_EQ("\xC2\xA0", Utf8FromCp866("\xFF"));              // no-break space
}

TEST(AsciiUpper, ChangesOnlyAsciiLetters) {
  EXPECT_EQ("0-9&A-Z", AsciiUpper("0-9&a-z"));
  EXPECT_EQ("\xA0\xE0@[`{", AsciiUpper("\xA0\xE0@[`{"));
}

}  // namespace
}  // namespace quillox
