// The proleptic Gregorian calendar in UTC, by day counts from 1970-01-01:
// exact for every year, with neither a time zone nor the C library's
// conversions (which cost as much as a whole listing line).
#pragma once

#include <cstdint>

namespace platform {

constexpr int64_t kSecondsPerDay = 86400;

struct CivilDate {
  int64_t year;
  int month;  // 1 to 12.
  int day;    // 1 to 31.
};

// Days since 1970-01-01 of a date, and back: the era-based conversion.
int64_t DaysFromCivil(CivilDate date);
CivilDate CivilFromDays(int64_t days);
// The day a count of seconds since 1970 falls on (rounded down, before 1970
// too), and the second of that day.
int64_t DayOfUnixSeconds(int64_t seconds);
int64_t SecondOfDay(int64_t seconds);

bool IsLeapYear(int64_t year);
int DaysInMonth(int64_t year, int month);

}  // namespace platform
