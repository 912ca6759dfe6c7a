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

TEST(Utf8FromUtf16Le, TakesEveryLengthAndMendsWhatIsBroken) {
  using namespace std::string_literals;
  const struct {
    std::string utf16le;
    std::string utf8;
  } kCases[] = {
      {"A\0"s, "A"},
      {"\x7F\0"s, "\x7F"},
      {"\x80\0"s, "\xC2\x80"},
      {"\x10\x04"s, "\xD0\x90"},                    // А
      {"\xFF\x07"s, "\xDF\xBF"},                    // U+07FF, the last of two bytes
      {"\0\x08"s, "\xE0\xA0\x80"},                  // U+0800, the first of three
      {"\xFF\xFF"s, "\xEF\xBF\xBF"},
      {"\x3D\xD8\0\xDE"s, "\xF0\x9F\x98\x80"},    // U+1F600, a surrogate pair
      {"\xFF\xDB\xFF\xDF"s, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"\x3D\xD8" "A\0"s, "?A"},                    // a high surrogate without its pair
      {"\0\xDE" "A\0"s, "?A"},                      // a low surrogate alone
      {"\x3D\xD8"s, "?"},                            // a pair cut short
      {"A\0B"s, "A"},                                 // an odd last byte is dropped
      {""s, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.utf8, Utf8FromUtf16Le(c.utf16le));
  }
}

TEST(AsciiUpper, ChangesOnlyAsciiLetters) {
  EXPECT_EQ("0-9&A-Z", AsciiUpper("0-9&a-z"));
  EXPECT_EQ("\xA0\xE0@[`{", AsciiUpper("\xA0\xE0@[`{"));
}

}  // namespace
}  // namespace quillox
