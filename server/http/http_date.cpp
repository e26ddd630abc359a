// HTTP date formatting and parsing by calendar arithmetic, so that neither
// the local zone nor the locale can change a byte.
#include "server/http/http_date.h"

#include <algorithm>
#include <cstring>

#include "platform/calendar.h"

namespace brimfell {

namespace {

using platform::CivilDate;
using platform::kSecondsPerDay;

// Together with the next constant, these bounds keep the year between 1 and 9999, so it fits the
// four places FormatHttpDate has for it.
constexpr int64_t kFirstSecondOfYear1 = -62135596800;    // 0001-01-01 00:00:00.
constexpr int64_t kLastSecondOfYear9999 = 253402300799;  // 9999-12-31 23:59:59.
constexpr int kTwoDigitYearWindow = 50;                  // How far ahead a two-digit year may point.

// Sunday is index 0, which the weekday arithmetic in FormatHttpDate relies on. The fourth byte of
// each entry is the terminator that strlen needs in DateReader::Name.
constexpr char kDayNames[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char kLongDayNames[7][10] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fills from the right with leading zeros and writes no terminator: 6 at width 2 gives "06". The
// value must not be negative, and digits beyond width are dropped.
void PutDigits(char* out, int64_t value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Reads the text one piece at a time; any mismatch makes it fail for good.
class DateReader {
public:
  // The text needs no terminator, as each read is checked against end first.
  DateReader(const char* text, const char* end) : at_(text), end_(end) {}

  bool Literal(const char* literal) {
    size_t length = std::strlen(literal);
    // The length test comes before memcmp, which could otherwise read past the end.
    if (!ok_ || static_cast<size_t>(end_ - at_) < length || std::memcmp(at_, literal, length) != 0) {
      ok_ = false;
      return false;
    }
    at_ += length;
    return true;
  }
  // Exactly count digits.
  int64_t Digits(int count) {
    int64_t value = 0;
    for (int i = 0; i < count; ++i) {
      if (!ok_ || at_ == end_ || *at_ < '0' || *at_ > '9') {
        ok_ = false;
        return 0;
      }
      value = value * 10 + (*at_++ - '0');
    }
    return value;
  }
  // One of the names; its index, or -1.
  template <size_t N, size_t Size>
  int Name(const char (&names)[N][Size]) {
    // The first match wins, which is sound because no name in a table is the start of another one.
    for (size_t i = 0; i < N && ok_; ++i) {
      size_t length = std::strlen(names[i]);
      if (static_cast<size_t>(end_ - at_) >= length && std::memcmp(at_, names[i], length) == 0) {
        at_ += length;
        return static_cast<int>(i);
      }
    }
    ok_ = false;
    return -1;
  }
  bool Peek(char c) const { return ok_ && at_ < end_ && *at_ == c; }
  // False after any earlier mismatch too, so the readers below can ignore each step's result and
  // test only this at the end.
  bool AtEnd() const { return ok_ && at_ == end_; }
  bool Ok() const { return ok_; }

private:
  const char* at_;
  const char* end_;
  bool ok_ = true;
};

struct DateParts {
  int64_t year;
  int month, day, hour, minute, second;
};

void ReadTime(DateReader& reader, DateParts* parts) {
  parts->hour = static_cast<int>(reader.Digits(2));
  reader.Literal(":");
  parts->minute = static_cast<int>(reader.Digits(2));
  reader.Literal(":");
  parts->second = static_cast<int>(reader.Digits(2));
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool ReadImfFixdate(DateReader reader, DateParts* parts) {
  // The day name must be one of the seven, but its index is dropped and not compared with the
  // date.
  reader.Name(kDayNames);
  reader.Literal(", ");
  parts->day = static_cast<int>(reader.Digits(2));
  reader.Literal(" ");
  // Name gives a zero-based index, so "Nov" (10) becomes month 11; a failed match becomes 0, and
  // AtEnd then rejects the text.
  parts->month = reader.Name(kMonthNames) + 1;
  reader.Literal(" ");
  parts->year = reader.Digits(4);
  reader.Literal(" ");
  ReadTime(reader, parts);
  reader.Literal(" GMT");
  return reader.AtEnd();
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool ReadRfc850Date(DateReader reader, int64_t nowYear, DateParts* parts) {
  reader.Name(kLongDayNames);
  reader.Literal(", ");
  parts->day = static_cast<int>(reader.Digits(2));
  reader.Literal("-");
  parts->month = reader.Name(kMonthNames) + 1;
  reader.Literal("-");
  int64_t twoDigits = reader.Digits(2);
  reader.Literal(" ");
  ReadTime(reader, parts);
  reader.Literal(" GMT");
  if (!reader.AtEnd()) return false;
  int64_t year = nowYear - nowYear % 100 + twoDigits;
  if (year > nowYear + kTwoDigitYearWindow) year -= 100;
  parts->year = year;
  return true;
}

// "Sun Nov  6 08:49:37 1994": a one-digit day has a blank before it.
bool ReadAsctimeDate(DateReader reader, DateParts* parts) {
  reader.Name(kDayNames);
  reader.Literal(" ");
  parts->month = reader.Name(kMonthNames) + 1;
  reader.Literal(" ");
  // The separator is already consumed, so a blank here is the padding of a one-digit day.
  if (reader.Peek(' ')) {
    reader.Literal(" ");
    parts->day = static_cast<int>(reader.Digits(1));
  } else {
    parts->day = static_cast<int>(reader.Digits(2));
  }
  reader.Literal(" ");
  ReadTime(reader, parts);
  reader.Literal(" ");
  parts->year = reader.Digits(4);
  return reader.AtEnd();
}

// The month's range is tested before DaysInMonth is called with it. The time fields need no lower
// bound, since Digits never gives a negative number.
bool IsValid(const DateParts& parts) {
  // A leap second (60) is accepted as the text allows it, and counts as the
  // next minute's first second. The calendar has no year 0 (1 BC is followed
  // by AD 1), so "0000" names no date and no time a date can show.
  return parts.year >= 1 && parts.month >= 1 && parts.month <= 12 && parts.day >= 1 &&
         parts.day <= platform::DaysInMonth(parts.year, parts.month) && parts.hour <= 23 && parts.minute <= 59 &&
         parts.second <= 60;
}

}  // namespace

void FormatHttpDate(int64_t unixSeconds, char (&out)[kHttpDateSize]) {
  unixSeconds = std::clamp(unixSeconds, kFirstSecondOfYear1, kLastSecondOfYear9999);
  int64_t days = platform::DayOfUnixSeconds(unixSeconds);
  int64_t secondOfDay = platform::SecondOfDay(unixSeconds);
  CivilDate date = platform::CivilFromDays(days);
  // The second modulo keeps days before 1970 in range: for days = -5, -1 % 7 is -1, and adding 7
  // gives 6, a Saturday.
  int weekday = static_cast<int>((days + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday.
  // The template supplies the punctuation, "GMT" and the terminator; the writes below replace only
  // the fields at their fixed offsets.
  std::memcpy(out, "Sun, 00 Jan 0000 00:00:00 GMT", kHttpDateSize);
  std::memcpy(out, kDayNames[weekday], 3);
  PutDigits(out + 5, date.day, 2);
  std::memcpy(out + 8, kMonthNames[date.month - 1], 3);
  PutDigits(out + 12, date.year, 4);
  // For second 31777 of the day, these three lines give 08, 49 and 37.
  PutDigits(out + 17, secondOfDay / 3600, 2);
  PutDigits(out + 20, secondOfDay / 60 % 60, 2);
  PutDigits(out + 23, secondOfDay % 60, 2);
}

bool ParseHttpDate(const char* text, const char* end, int64_t nowUnixSeconds, int64_t* unixSeconds) {
  // Each form takes its own copy of this reader, so it starts at the beginning of the text with no
  // failure recorded. Values that a failed form left in parts do no harm, because a form that
  // succeeds sets every field.
  DateReader reader(text, end);
  DateParts parts{};
  int64_t nowYear = platform::CivilFromDays(platform::DayOfUnixSeconds(nowUnixSeconds)).year;
  bool read =
      ReadImfFixdate(reader, &parts) || ReadRfc850Date(reader, nowYear, &parts) || ReadAsctimeDate(reader, &parts);
  // On failure *unixSeconds is left untouched.
  if (!read || !IsValid(parts)) return false;
  *unixSeconds = platform::DaysFromCivil(CivilDate{parts.year, parts.month, parts.day}) * kSecondsPerDay +
                 parts.hour * 3600 + parts.minute * 60 + parts.second;
  return true;
}

bool UnmodifiedSince(int64_t lastModified, const char* value, const char* valueEnd, int64_t nowUnixSeconds) {
  int64_t since;
  // since is compared only after a successful parse has set it.
  return ParseHttpDate(value, valueEnd, nowUnixSeconds, &since) && since >= lastModified;
}

}  // namespace brimfell
