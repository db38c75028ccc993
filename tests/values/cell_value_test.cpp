// Tests of cell texts and of the equality of source values.
#include "values/cell_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "support/civil_date.h"

namespace tabvane {
namespace {

// Checks the text written for a cell value and the equality of two values, mostly through tables
// whose rows pair inputs with the exact result expected. Dates go in as days from 1970-01-01,
// while datetimes, times of day and durations go in as microseconds, so the constants here turn
// readable amounts into those counts. The date test builds its expected strings with printf
// instead of listing them. Equality rows run in both operand orders.
constexpr std::int64_t us = 1;
constexpr std::int64_t sec = 1'000'000 * us;
// 86,400,000,000 microseconds, which is past the 32-bit range, so the arithmetic has to stay in 64
// bits.
constexpr std::int64_t day = 86'400 * sec;

// Days from 1970-01-01 to 2024-01-02.
constexpr std::int64_t d20240102 = 19724;

TEST(CellText, OfEveryKind) {
  // Fractions appear as six digits or not at all: 120000 microseconds gives ".120000". A negative
  // duration rounds its days down and adds a positive time of day, so minus one second is "-1 day,
  // 23:59:59", and one microsecond below minus one day is "-2 days, 23:59:59.999999".
  const std::vector<std::pair<CellValue, const char*>> cases = {
      {CellValue::none(), ""},
      {CellValue::of_text(" a\nb "), " a\nb "},
      {CellValue::of_text(""), ""},
      {CellValue::of_int(42), "42"},
      {CellValue::of_int(-7), "-7"},
      {CellValue::of_int(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {CellValue::of_bool(true), "True"},
      {CellValue::of_bool(false), "False"},
      {CellValue::of_date(d20240102), "2024-01-02"},
      {CellValue::of_date(0), "1970-01-01"},
      {CellValue::of_date(-25567), "1900-01-01"},
      {CellValue::of_date(-719162), "0001-01-01"},
      {CellValue::of_date(2932896), "9999-12-31"},
      {CellValue::of_date(11016), "2000-02-29"},
      {CellValue::of_datetime(d20240102 * day + 3 * 3600 * sec + 4 * 60 * sec + 5 * sec),
       "2024-01-02 03:04:05"},
      {CellValue::of_datetime(d20240102 * day + 3 * 3600 * sec + 4 * 60 * sec + 5 * sec + 120000),
       "2024-01-02 03:04:05.120000"},
      {CellValue::of_datetime(-1), "1969-12-31 23:59:59.999999"},
      {CellValue::of_time(3 * 3600 * sec + 4 * 60 * sec + 5 * sec), "03:04:05"},
      {CellValue::of_time(0), "00:00:00"},
      {CellValue::of_time(day - 1), "23:59:59.999999"},
      {CellValue::of_duration(5 * sec + 250000), "0:00:05.250000"},
      {CellValue::of_duration(0), "0:00:00"},
      {CellValue::of_duration(day + 3723 * sec), "1 day, 1:02:03"},
      {CellValue::of_duration(2 * day), "2 days, 0:00:00"},
      {CellValue::of_duration(-sec), "-1 day, 23:59:59"},
      {CellValue::of_duration(-day), "-1 day, 0:00:00"},
      {CellValue::of_duration(-day - 1), "-2 days, 23:59:59.999999"},
      {CellValue::of_duration(100 * 3600 * sec), "4 days, 4:00:00"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(cell_text(value), text);
}

// Dates across the years 0 to 9999 (written digit by digit) and beyond them
// (written by the general path), against printf's zero-padded fields.
TEST(CellText, DatesOfEveryYearWidth) {
  // The years sit on both sides of each change in digit count, such as 99 and 100 or 9999 and
  // 10000. For negative years the sign counts toward the width of four, so -12 is expected as
  // "-012".
  const std::int64_t years[] = {-12, -1,   0,    7,    10,   99,    100,
                                999, 1000, 1899, 2024, 9999, 10000, 12345};
  for (const std::int64_t y : years) {
    for (const unsigned m : {1u, 2u, 9u, 10u, 12u}) {
      // Days stop at 28 so that each combination is a real date, February included.
      for (const unsigned d : {1u, 9u, 10u, 28u}) {
        char want[48];
        // The cast matches %lld, because std::int64_t may be a different type from long long.
        std::snprintf(want, sizeof want, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
        EXPECT_EQ(cell_text(CellValue::of_date(days_from_civil(y, m, d))), want);
      }
    }
  }
}

TEST(CellText, DoublesUseShortestDigitsAndTheExponentRule) {
  // Plain notation holds from 0.0001 up to just below 1e16, and outside that range an exponent of
  // at least two digits is used: 9999999999999998.0 stays plain, 1e16 becomes "1e+16". Whole
  // numbers keep ".0", and negative zero keeps its sign.
  const std::vector<std::pair<double, const char*>> cases = {
      {0.5, "0.5"},
      {100.0, "100.0"},
      {0.0001, "0.0001"},
      {123456789.123, "123456789.123"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-05, "1e-05"},
      {2.5e-07, "2.5e-07"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {9999999999999998.0, "9999999999999998.0"},
      {123456789012345.6, "123456789012345.6"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.25, "-1.25"},
      {1e100, "1e+100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.00012345, "0.00012345"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(cell_text(CellValue::of_double(value)), text);
}

// Appending must extend the string: "ab" gains "12", then nothing for the empty value, then
// "True".
TEST(CellText, AppendsWithoutTouchingWhatIsThere) {
  std::string out = "ab";
  append_cell_text(out, CellValue::of_int(12));
  append_cell_text(out, CellValue::none());
  append_cell_text(out, CellValue::of_bool(true));
  EXPECT_EQ(out, "ab12True");
}

TEST(ValuesEqual, FollowsTheMergedViewRule) {
  const auto n = CellValue::none();
  const auto i1 = CellValue::of_int(1);
  const auto d1 = CellValue::of_double(1.0);
  const auto t = CellValue::of_bool(true);
  const auto f = CellValue::of_bool(false);
  const auto s1 = CellValue::of_text("1");
  const auto empty_text = CellValue::of_text("");
  struct Case {
    CellValue a, b;
    bool equal;
  };
  // Integers, doubles and booleans compare by numeric value across kinds; other kinds match only
  // their own. The large rows rule out comparing by conversion to double: 9007199254740993 would
  // round to 9007199254740992.0 and wrongly match, as the largest 64-bit integer would match
  // 9223372036854775808.0. NaN differs even from itself.
  const std::vector<Case> cases = {
      {n, n, true},
      {n, empty_text, false},
      {n, CellValue::of_int(0), false},
      {i1, d1, true},
      {i1, t, true},
      {d1, t, true},
      {CellValue::of_int(0), f, true},
      {CellValue::of_double(-0.0), CellValue::of_int(0), true},
      {i1, CellValue::of_double(1.5), false},
      {i1, s1, false},
      {t, CellValue::of_text("True"), false},
      {CellValue::of_text("a"), CellValue::of_text("A"), false},
      {CellValue::of_text("ab"), CellValue::of_text("ab"), true},
      {CellValue::of_int(9007199254740993), CellValue::of_double(9007199254740992.0), false},
      {CellValue::of_int(9007199254740992), CellValue::of_double(9007199254740992.0), true},
      {CellValue::of_int(std::numeric_limits<std::int64_t>::max()),
       CellValue::of_double(9223372036854775808.0), false},
      {CellValue::of_int(std::numeric_limits<std::int64_t>::min()),
       CellValue::of_double(-9223372036854775808.0), true},
      {CellValue::of_double(std::nan("")), CellValue::of_double(std::nan("")), false},
      {CellValue::of_date(5), CellValue::of_date(5), true},
      {CellValue::of_date(0), CellValue::of_datetime(0), false},
      {CellValue::of_time(0), CellValue::of_duration(0), false},
      {CellValue::of_duration(7), CellValue::of_duration(7), true},
      {CellValue::of_datetime(7), CellValue::of_datetime(8), false},
      {CellValue::of_date(1), CellValue::of_int(1), false},
  };
  for (const auto& c : cases) {
    // The texts only label a failure and can look alike across kinds, since integer 1 and text "1"
    // both print as 1.
    EXPECT_EQ(values_equal(c.a, c.b), c.equal) << cell_text(c.a) << " vs " << cell_text(c.b);
    // Swapping the operands catches a mixed-kind comparison that handles just one order.
    EXPECT_EQ(values_equal(c.b, c.a), c.equal) << cell_text(c.b) << " vs " << cell_text(c.a);
  }
}

}  // namespace
}  // namespace tabvane
