// Tests of catalogue texts for display: UTF-8 kept, Windows-1252 converted.
#include "mirror/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DisplayTextTest, Utf8KeptWindows1252Converted) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"Mise \xc3\xa0 jour", "Mise \xc3\xa0 jour"},  // UTF-8 already.
      {"Mise \xe0 jour", "Mise \xc3\xa0 jour"},      // Windows-1252 "à".
      {"\x80 5", "\xe2\x82\xac 5"},                  // The euro sign.
      {"\x93quoted\x94", "\xe2\x80\x9cquoted\xe2\x80\x9d"},
      {"\x81", "\xc2\x81"},  // Unassigned: its C1 value.
      {"\xff", "\xc3\xbf"},
      {"\xc3\xa9\xe9", "\xc3\x83\xc2\xa9\xc3\xa9"},      // Mixed: the whole text is 8-bit.
      {"\xc0\xaf", "\xc3\x80\xc2\xaf"},                  // Overlong form is not UTF-8.
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},  // Nor is a surrogate.
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},          // Four-byte UTF-8 kept.
      {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a"},              // Cut sequence.
  };
  for (const Case& c : cases) {
    char out[brimfell::kMaxDisplayText];
    brimfell::ToDisplayText(c.text.c_str(), out);
    EXPECT_EQ(std::string(out), c.shown) << c.text;
  }
}

TEST(DisplayTextTest, LongestValueOfEuroSignsFits) {
  std::string euros(platform::kMaxPath - 1, '\x80');
  char out[brimfell::kMaxDisplayText];
  brimfell::ToDisplayText(euros.c_str(), out);
  EXPECT_EQ(std::string(out).size(), 3u * euros.size());
}

}  // namespace
