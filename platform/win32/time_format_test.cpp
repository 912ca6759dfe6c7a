#include "platform/win32/time_format.h"

#include <gtest/gtest.h>

namespace quillox {
namespace {

TEST(TimeFormatOfLocale, ReadsTheLocaleSettings) {
  const struct {
    unsigned long locale;
    const char* name;
    bool twelve_hour;
    bool leading_zero;
    bool marker_before;
    const char* separator;
    const char* am;  // nullptr: the texts are not looked at
    const char* pm;
  } kCases[] = {
      {0x0407, "de-DE", false, true, false, ":", nullptr, nullptr},
      {0x0C09, "en-AU", true, false, false, ":", "am", "pm"},
      {0x040B, "fi-FI", false, false, false, ".", "ap.", "ip."},
      {0x0412, "ko-KR", true, false, true, ":", nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TimeOfDayFormat format = TimeFormatOfLocale(c.locale, Charset::kCp866);
    EXPECT_EQ(c.twelve_hour, format.twelve_hour);
    EXPECT_EQ(c.leading_zero, format.leading_zero);
    EXPECT_EQ(c.marker_before, format.marker_before);
    EXPECT_EQ(c.separator, format.separator);
    if (c.am) {
      EXPECT_EQ(c.am, format.am);
      EXPECT_EQ(c.pm, format.pm);
    }
  }
}

}  // namespace
}  // namespace quillox
