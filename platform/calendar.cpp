// Calendar arithmetic on day counts: 400-year eras of 146,097 days, years
// counted from March so that the leap day ends them.
#include "platform/calendar.h"

namespace platform {

namespace {

constexpr int64_t kDaysPerEra = 146097;
constexpr int64_t kDaysFromEraStartToEpoch = 719468;  // 0000-03-01 to 1970-01-01.

}  // namespace

int64_t DaysFromCivil(CivilDate date) {
  int64_t year = date.month <= 2 ? date.year - 1 : date.year;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives era -1 and yearOfEra 399.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 counts the days before month m: May is 2, so 308 / 5
  // = 61, or 31 + 30.
  int64_t dayOfYear = (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - kDaysFromEraStartToEpoch;
}

CivilDate CivilFromDays(int64_t days) {
  days += kDaysFromEraStartToEpoch;
  int64_t era = (days >= 0 ? days : days - kDaysPerEra + 1) / kDaysPerEra;
  int64_t dayOfEra = days - era * kDaysPerEra;
  // Leap days are taken out before dividing by 365: the era's last day gives 146096 - 100 + 4 - 1
  // = 145999, hence year 399, not 400.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  int day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  // January and February end the March-based year, so they fall in the next civil year.
  return CivilDate{yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Second -1 gives 0 - 1, day -1, and SecondOfDay then gives 86399.
int64_t DayOfUnixSeconds(int64_t seconds) { return seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0); }

int64_t SecondOfDay(int64_t seconds) { return seconds - DayOfUnixSeconds(seconds) * kSecondsPerDay; }

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, since it indexes the table unchecked.
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace platform
