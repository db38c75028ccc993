// Day numbers of calendar dates and back, against dates Python's datetime counts.
#include "support/civil_date.h"

#include <gtest/gtest.h>

namespace tabvane {
namespace {

// Pins the date conversions in two ways: a table fixes absolute day numbers, and a walk over
// consecutive days checks that the two functions undo each other and follow the calendar. The walk
// takes its month ends from a separate leap-year rule, so an error shared by both conversions
// cannot cancel out. Floor division is checked on its own.
struct KnownDay {
  std::int64_t year;
  unsigned month, day;
  std::int64_t days;  // (date(year, month, day) - date(1970, 1, 1)).days
};

// 1900-02-28 and 1900-03-01 are one day apart (-25509, -25508), so 1900 must have no 29 February,
// while 2000 has one.
constexpr KnownDay known_days[] = {
    {1970, 1, 1, 0},      {1969, 12, 31, -1},      {1899, 12, 30, -25569}, {1900, 2, 28, -25509},
    {1900, 3, 1, -25508}, {1904, 1, 1, -24107},    {2000, 2, 29, 11016},   {2024, 5, 1, 19844},
    {1, 1, 1, -719162},   {9999, 12, 31, 2932896},
};

TEST(CivilDate, KnownDaysBothWays) {
  for (const KnownDay& k : known_days) {
    EXPECT_EQ(days_from_civil(k.year, k.month, k.day), k.days) << k.year << "-" << k.month;
    const CivilDate c = civil_from_days(k.days);
    EXPECT_EQ(c.year, k.year) << k.days;
    EXPECT_EQ(c.month, static_cast<int>(k.month)) << k.days;
    EXPECT_EQ(c.day, static_cast<int>(k.day)) << k.days;
  }
}

// The days of a month by the Gregorian leap-year rule.
int month_length(std::int64_t year, int month) {
  constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return lengths[month - 1] + (month == 2 && leap ? 1 : 0);
}

TEST(CivilDate, EveryDayOfYearsOneTo9999RoundTripsInOrder) {
  const std::int64_t first = days_from_civil(1, 1, 1);
  const std::int64_t last = days_from_civil(9999, 12, 31);
  // Starting one day early, at 31 December of year 0, lets the first pass take the next_year
  // branch.
  CivilDate previous = civil_from_days(first - 1);
  EXPECT_EQ(previous.year, 0);
  for (std::int64_t d = first; d <= last; ++d) {
    const CivilDate c = civil_from_days(d);
    // ASSERT stops at the first bad day; EXPECT could report millions.
    ASSERT_EQ(days_from_civil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)),
              d);
    // The next day of the calendar: same month, next month or next year.
    const bool month_ended = previous.day == month_length(previous.year, previous.month);
    // Without !month_ended, a 30 February would pass as the day after the 29th.
    const bool next_day = c.year == previous.year && c.month == previous.month &&
                          c.day == previous.day + 1 && !month_ended;
    const bool next_month =
        c.year == previous.year && c.month == previous.month + 1 && c.day == 1 && month_ended;
    const bool next_year = c.year == previous.year + 1 && c.month == 1 && c.day == 1 &&
                           previous.month == 12 && month_ended;
    ASSERT_TRUE(next_day || next_month || next_year) << d;
    previous = c;
  }
}

TEST(CivilDate, FloorDivisionRoundsTowardMinusInfinity) {
  // Dividend, divisor, quotient: -7 / 2 is -3.5, which C++ division truncates to -3 but the floor
  // is -4.
  const std::int64_t cases[][3] = {{7, 2, 3},   {-7, 2, -4}, {7, -2, -4},  {-7, -2, 3},
                                   {-8, 2, -4}, {0, 5, 0},   {-1, 400, -1}};
  for (const auto& c : cases) EXPECT_EQ(floor_div(c[0], c[1]), c[2]) << c[0] << " / " << c[1];
}

}  // namespace
}  // namespace tabvane
