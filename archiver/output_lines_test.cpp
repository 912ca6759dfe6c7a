#include "archiver/output_lines.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

using Lines = std::vector<std::string>;

TEST(LastOutputLines, KeepsTheLastLinesFitForTheLog) {
  const std::string wide(kOutputLineWidth, 'w');
  const std::string long_utf8 = std::string(kOutputLineWidth - 1, 'a') + "яб";
  const struct {
    const char* name;
    std::string text;
    bool cut;
    Charset charset;
    Lines want;
  } kCases[] = {
      {"nothing", "", false, Charset::kUtf8, {}},
      {"every kind of line end",
       "one\r\ntwo\nthree\rfour",
       false,
       Charset::kUtf8,
       {"one", "two", "three", "four"}},
      {"blank lines and trailing blanks left out",
       "\n\n  \nerror: disk full   \n\n",
       false,
       Charset::kUtf8,
       {"error: disk full"}},
      {"the last five", "1\n2\n3\n4\n5\n6\n7\n", false, Charset::kUtf8, {"3", "4", "5", "6", "7"}},
      {"control bytes shown",
       std::string("a\tb\x1b[31mc\x7f\0d", 12),
       false,
       Charset::kUtf8,
       {"a?b?[31mc??d"}},
      {"cut to the width", wide + "tail\n", false, Charset::kCp866, {wide}},
      {"no blank left at a cut", std::string(kOutputLineWidth - 2, 'w') + "   tail", false, Charset::kCp866,
       {std::string(kOutputLineWidth - 2, 'w')}},
      {"nothing but blanks before a cut", std::string(kOutputLineWidth + 5, ' ') + "x\nlast", false,
       Charset::kUtf8, {"last"}},
      {"UTF-8 kept in a UTF-8 log",
       "диск \xF0\x9F\x92\xBE полон",
       false,
       Charset::kUtf8,
       {"диск \xF0\x9F\x92\xBE полон"}},
      {"other bytes in a UTF-8 log shown",
       "\xE4\xA8\xE1\xAA \xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xD0",
       false,
       Charset::kUtf8,
       {"???? ?? ??? ???? ?"}},
      {"code page 866 bytes kept in a code page 866 log",
       "\xA4\xA8\xE1\xAA",
       false,
       Charset::kCp866,
       {"\xA4\xA8\xE1\xAA"}},
      {"never inside a UTF-8 character",
       long_utf8,
       false,
       Charset::kUtf8,
       {std::string(kOutputLineWidth - 1, 'a')}},
      {"a code page 866 byte is a character",
       std::string(kOutputLineWidth - 1, 'a') + "\xEF\xE0",
       false,
       Charset::kCp866,
       {std::string(kOutputLineWidth - 1, 'a') + "\xEF"}},
      {"the start of a cut first line left out",
       "rt of a line\nwhole\n",
       true,
       Charset::kUtf8,
       {"whole"}},
      {"a cut first line alone is kept", "rt of a line", true, Charset::kUtf8, {"rt of a line"}},
      {"an uncut first line is whole", "first\nsecond", false, Charset::kUtf8, {"first", "second"}},
      {"a cut output that begins at a line end", "\nwhole\n", true, Charset::kUtf8, {"whole"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.want, LastOutputLines(c.text, c.cut, c.charset));
  }
}

}  // namespace
}  // namespace quillox
