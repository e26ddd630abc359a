// HTTP dates: the IMF-fixdate the server sends, the three forms it accepts,
// and the If-Modified-Since comparison, all in UTC with no local time zone.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brimfell {

// "Sun, 06 Nov 1994 08:49:37 GMT" and its terminator.
constexpr size_t kHttpDateSize = 30;

// Times before year 1 or past year 9999, which the four-digit year cannot
// show, are held to those years' first and last second.
void FormatHttpDate(int64_t unixSeconds, char (&out)[kHttpDateSize]);

// IMF-fixdate, or the obsolete RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT")
// and asctime ("Sun Nov  6 08:49:37 1994") forms. A two-digit year is the
// latest year with those digits that is at most 50 years past now's year.
// False for anything else: the text is then no date at all.
bool ParseHttpDate(const char* text, const char* end, int64_t nowUnixSeconds, int64_t* unixSeconds);

// If-Modified-Since: true (answer 304) when the value is a date at or after
// lastModified; a value that is no date never matches.
bool UnmodifiedSince(int64_t lastModified, const char* value, const char* valueEnd, int64_t nowUnixSeconds);

}  // namespace brimfell
