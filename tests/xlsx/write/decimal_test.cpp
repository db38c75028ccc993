// Short decimals: every double that as_decimal takes must read back with
// the same bits, and put_decimal must write exactly what std::to_chars
// writes, the reference for the text of every number the writer stores.
#include "xlsx/write/decimal.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tabvane::xlsx::write_detail {
namespace {

std::string reference(double d) {
  char text[64];
  return {text, std::to_chars(text, text + sizeof text, d).ptr};
}

// Checks one double: when it is a short decimal, its bits and its text.
// Returns whether it was one.
bool check(double d) {
  std::int64_t m = 0;
  unsigned k = 0;
  if (!as_decimal(d, m, k)) return false;
  EXPECT_LE(k, max_decimals);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(decimal_value(m, k)), std::bit_cast<std::uint64_t>(d))
      << reference(d);
  char text[64];
  const std::string got(text, put_decimal(text, d, m, k));
  EXPECT_EQ(got, reference(d)) << "m " << m << " k " << k;
  return true;
}

TEST(Decimal, TextsOfTheBoundariesBetweenFixedAndScientific) {
  const double cases[] = {1.0,
                          -1.0,
                          10000.0,
                          100000.0,
                          120000.0,
                          1200000.0,
                          12000000.0,
                          123000.0,
                          1e14,
                          1e15,
                          999999999999999.0,
                          1e15 + 1,
                          -1e15,
                          0.5,
                          0.001,
                          0.0001,
                          0.00012,
                          0.000123,
                          0.0012,
                          1e-9,
                          -1e-9,
                          0.000000012,
                          0.123456789,
                          1234.56,
                          -1234.56,
                          45000.0,
                          45123.375,
                          0.1,
                          -0.25,
                          9007199254740991.0,
                          4503599627370496.5};
  for (const double d : cases) check(d);
  // Not short decimals: thirds, the sum of 0.1 and 0.2, extremes, zeros.
  for (const double d : {1.0 / 3.0, 0.1 + 0.2, 1e300, 5e-324, 1e-10}) {
    std::int64_t m = 0;
    unsigned k = 0;
    EXPECT_FALSE(as_decimal(d, m, k)) << reference(d);
  }
  for (const double d :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    std::int64_t m = 0;
    unsigned k = 0;
    EXPECT_FALSE(as_decimal(d, m, k));
  }
}

TEST(Decimal, ZeroAndPairsThatAreNotTheFewestDecimalsFallBackToTheReference) {
  // (m, k) that name the double but not by its fewest decimals, or zero
  // with its sign: the text is still the reference's.
  const struct {
    double d;
    std::int64_t m;
    unsigned k;
  } cases[] = {{1.0, 10, 1}, {2.5, 250, 2}, {0.0, 0, 0}, {-0.0, 0, 3}, {100.0, 1000, 1}};
  for (const auto& c : cases) {
    char text[64];
    EXPECT_EQ(std::string(text, put_decimal(text, c.d, c.m, c.k)), reference(c.d));
  }
}

TEST(Decimal, RandomDecimalsOfEveryScaleReadBackAndWriteAsTheReference) {
  std::mt19937_64 random(17);
  int taken = 0;
  for (int n = 0; n < 400000; ++n) {
    // A whole number of 1 to 17 digits, with 0 to 11 decimals.
    const int digits = 1 + static_cast<int>(random() % 17);
    const std::int64_t bound = static_cast<std::int64_t>(std::pow(10.0, digits));
    std::int64_t m = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(bound));
    if (random() % 2 == 0) m = -m;
    const double d = static_cast<double>(m) / std::pow(10.0, static_cast<int>(random() % 12));
    taken += check(d) ? 1 : 0;
    check(std::nextafter(d, 1e300));
  }
  // Most of them are short decimals: the fast path is what is checked.
  EXPECT_GT(taken, 200000);
  for (std::int64_t m = -20000; m <= 20000; ++m) {
    for (unsigned k = 0; k <= max_decimals; ++k) check(decimal_value(m, k));
  }
}

TEST(Decimal, TheFewestDecimalsAsTheDefinitionFindsThem) {
  // The definition: the first k whose m = llround(d * 10^k) gives d back.
  auto defined = [](double d, std::int64_t& m, unsigned& k) {
    for (k = 0; k <= max_decimals; ++k) {
      const double scaled = d * powers_of_ten[k];
      if (!(std::fabs(scaled) < 9007199254740992.0)) return false;
      m = std::llround(scaled);
      if (std::bit_cast<std::uint64_t>(decimal_value(m, k)) == std::bit_cast<std::uint64_t>(d)) {
        return true;
      }
    }
    return false;
  };
  std::mt19937_64 random(29);
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.5,
                                2.5,
                                -2.5,
                                0.05,
                                0.25,
                                1e-300,
                                4503599627370495.5,
                                -4503599627370495.5,
                                9007199254740991.0,
                                9007199254740992.0};
  for (int n = 0; n < 200000; ++n) {
    // Short decimals, halves and quarters of them (ties for llround), their
    // neighbours, and any bits at all.
    const double d =
        static_cast<double>(static_cast<std::int64_t>(random() % 2000000001) - 1000000000) /
        powers_of_ten[random() % (max_decimals + 1)];
    values.push_back(d);
    values.push_back(d / 2);
    values.push_back(d / 4);
    values.push_back(std::nextafter(d, 0.0));
    values.push_back(std::bit_cast<double>(random()));
  }
  for (const double d : values) {
    std::int64_t m = 0, want_m = 0;
    unsigned k = 0, want_k = 0;
    const bool want = defined(d, want_m, want_k);
    ASSERT_EQ(as_decimal(d, m, k), want) << reference(d);
    if (!want) continue;
    ASSERT_EQ(k, want_k) << reference(d);
    ASSERT_EQ(m, want_m) << reference(d);
  }
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
