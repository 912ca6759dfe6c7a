#include "platform/posix/time_pattern.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(TimeFormatFromPattern, ReadsTheHourConversion) {
  const struct {
    const char* pattern;
    bool twelve_hour;
    bool leading_zero;
    bool marker_before;
    const char* separator;
  } kCases[] = {
      {"%H:%M:%S", false, true, false, ":"},  // C, POSIX
      {"%T", false, true, false, ":"},        // ru_RU, de_DE
      {"%r", true, true, false, ":"},         // en_US
      {"%I:%M:%S %p", true, true, false, ":"},
      {"%l:%M:%S %p", true, false, false, ":"},
      {"%p %I:%M:%S", true, true, true, ":"},
      {"%k.%M.%S", false, false, false, "."},
      {"%-H:%M:%S", false, false, false, ":"},
      {"%OH:%OM", false, true, false, ":"},
      {"%H\xE6\x99\x82%M", false, true, false, "\xE6\x99\x82"},  // a separator of three bytes
      {"%%H %M", false, true, false, ":"},
      {"%H%M%S", false, true, false, ":"},
      {"%M:%S", false, true, false, ":"},
      {"", false, true, false, ":"},
      {"%", false, true, false, ":"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern);
    const TimeOfDayFormat format = TimeFormatFromPattern(c.pattern, "AM", "PM");
    EXPECT_EQ(c.twelve_hour, format.twelve_hour);
    EXPECT_EQ(c.leading_zero, format.leading_zero);
    EXPECT_EQ(c.marker_before, format.marker_before);
    EXPECT_EQ(c.separator, format.separator);
    EXPECT_EQ("AM", format.am);
    EXPECT_EQ("PM", format.pm);
  }
}

}  // namespace
}  // namespace quillox
