// HTTP dates: the IMF-fixdate sent, the three forms read, and the
// If-Modified-Since comparison behind 304.
#include "server/http/http_date.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/test_support.h"

namespace brimfell {
namespace {

// The parser takes the present as an argument, so the two-digit years below come out the same
// whatever year the tests run in.
constexpr int64_t kNow = 1735689599;  // Tue, 31 Dec 2024 23:59:59 GMT.

struct DateCase {
  int64_t unixSeconds;
  const char* text;
};

// Values checked against an independent calendar; leap days, the century
// rules, times before 1970 and past 32 bits.
const DateCase kDates[] = {
    {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},    {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
    {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},           {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
    {1735689599, "Tue, 31 Dec 2024 23:59:59 GMT"},   {-2203891200, "Thu, 01 Mar 1900 00:00:00 GMT"},
    {2147483648, "Tue, 19 Jan 2038 03:14:08 GMT"},   {4107499200, "Sun, 28 Feb 2100 12:00:00 GMT"},
    {-11644473600, "Mon, 01 Jan 1601 00:00:00 GMT"},
};

TEST(HttpDate, FormatsAndReadsBackImfFixdates) {
  // Both directions are held against the fixed text, so a mistake that the two functions share
  // cannot cancel out. The row for -1 shows that negative seconds round down to the day before:
  // 23:59:59 on 31 December 1969.
  for (const DateCase& c : kDates) {
    char text[kHttpDateSize];
    FormatHttpDate(c.unixSeconds, text);
    EXPECT_STREQ(text, c.text) << c.unixSeconds;
    int64_t parsed = 0;
    ASSERT_TRUE(ParseHttpDate(c.text, c.text + std::strlen(c.text), kNow, &parsed)) << c.text;
    EXPECT_EQ(parsed, c.unixSeconds) << c.text;
  }
}

// Names of days and months are part of the protocol and stay English, and the time stays UTC: a
// formatter that used local time would give another hour here.
TEST(HttpDate, FormatsTheSameInAnyZoneAndLocale) {
  testsupport::ScopedEnvironment environment;
  environment.Set("TZ", "Pacific/Kiritimati");
  environment.Set("LC_ALL", "fr_FR.UTF-8");
  char text[kHttpDateSize];
  FormatHttpDate(784111777, text);
  EXPECT_STREQ(text, "Sun, 06 Nov 1994 08:49:37 GMT");
}

// The form has room for four year digits. Seconds beyond it are held to the last second of 9999 or
// the first of year 1, and the extremes of int64_t show that nothing overflows on the way.
TEST(HttpDate, HoldsYearsToFourDigits) {
  char text[kHttpDateSize];
  FormatHttpDate(INT64_MAX, text);
  EXPECT_STREQ(text, "Fri, 31 Dec 9999 23:59:59 GMT");
  FormatHttpDate(INT64_MIN, text);
  EXPECT_STREQ(text, "Mon, 01 Jan 0001 00:00:00 GMT");
}

struct ParseCase {
  const char* text;
  bool valid;
  int64_t unixSeconds;
};

// With now in 2024, 70 is 46 years ahead and stays 2070, 74 is exactly 50 and stays 2074, and 75
// would be 51 and so becomes 1975. Reading is strict here: lower-case names and a blank after GMT
// are refused.
TEST(HttpDate, ReadsTheObsoleteFormsAndNothingElse) {
  const ParseCase cases[] = {
      {"Sunday, 06-Nov-94 08:49:37 GMT", true, 784111777},
      {"Sun Nov  6 08:49:37 1994", true, 784111777},
      {"Sun Nov 16 08:49:37 1994", true, 784111777 + 10 * 86400},
      // Two-digit years: at most 50 years ahead of now (2024), else a century back.
      {"Wednesday, 01-Jan-70 00:00:00 GMT", true, 3155760000},
      {"Monday, 31-Dec-74 00:00:00 GMT", true, 3313440000},
      {"Wednesday, 31-Dec-75 00:00:00 GMT", true, 189216000},
      {"Tuesday, 29-Feb-00 00:00:00 GMT", true, 951782400},
      // A leap second counts as the next minute's first.
      {"Wed, 31 Dec 2008 23:59:60 GMT", true, 1230768000},
      {"", false, 0},
      {"Sun, 06 Nov 1994 08:49:37", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 UTC", false, 0},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", false, 0},
      {"Sun, 6 Nov 1994 08:49:37 GMT", false, 0},
      {"sun, 06 Nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 nov 1994 08:49:37 GMT", false, 0},
      {"Sun, 06 Nox 1994 08:49:37 GMT", false, 0},
      {"Sun, 31 Nov 1994 08:49:37 GMT", false, 0},
      {"Tue, 29 Feb 2100 08:49:37 GMT", false, 0},
      {"Sun, 06 Nov 1994 24:00:00 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:60:00 GMT", false, 0},
      {"Sun, 06 Nov 1994 08:49:61 GMT", false, 0},
      {"Sun, 00 Nov 1994 08:49:37 GMT", false, 0},
      {"Mon, 01 Jan 0001 00:00:00 GMT", true, -62135596800},  // The first day there is.
      {"Sat, 01 Jan 0000 00:00:00 GMT", false, 0},            // No year 0.
      {"Fri Feb 19 06:51:60 0000", false, 0},
      {"Sun, 06 Nov 94 08:49:37 GMT", false, 0},
      {"Sun, 06-Nov-94 08:49:37 GMT", false, 0},
      {"Sun Nov 6 08:49:37 1994", false, 0},
      {"1994-11-06T08:49:37Z", false, 0},
      {"784111777", false, 0},
  };
  for (const ParseCase& c : cases) {
    // No row has this value, so finding it unchanged proves that a refused text writes nothing to
    // the output.
    int64_t parsed = -12345;
    bool valid = ParseHttpDate(c.text, c.text + std::strlen(c.text), kNow, &parsed);
    EXPECT_EQ(valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(parsed, c.unixSeconds) << c.text;
    } else {
      EXPECT_EQ(parsed, -12345) << c.text;
    }
  }
}

struct SinceCase {
  const char* value;
  bool notModified;
};

// A date that cannot be read counts as none, so the file is sent again rather than a 304 that
// might be wrong. The obsolete forms are compared by the time they mean, like the usual one:
// second 37 passes and 36 does not.
TEST(HttpDate, NotModifiedWhenTheDateIsAtOrAfterTheFileTime) {
  const int64_t modified = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT.
  const SinceCase cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", true},  // Equal: the client has this very version.
      {"Sun, 06 Nov 1994 08:49:38 GMT", true},
      {"Sun Nov  6 08:49:37 1994", true},
      {"Sun, 06 Nov 1994 08:49:36 GMT", false},  // One second older.
      {"Sunday, 06-Nov-94 08:49:36 GMT", false},
      {"Sun, 06 Nov 1994 08:49:37 GMT; length=12", false},  // Malformed: no date.
      {"yesterday", false},
      {"", false},
  };
  for (const SinceCase& c : cases) {
    EXPECT_EQ(UnmodifiedSince(modified, c.value, c.value + std::strlen(c.value), kNow), c.notModified) << c.value;
  }
}

}  // namespace
}  // namespace brimfell
