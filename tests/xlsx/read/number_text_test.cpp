// The reader's one number parser: forms it takes and refuses, underflow and overflow.
#include "xlsx/read/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tabvane::xlsx::read_detail {
namespace {

using Status = ParsedNumber::Status;

TEST(NumberText, DecimalFormsAndTheirValues) {
  struct Case {
    const char* text;
    Status status;
    double value;
  };
  const double tiny = std::numeric_limits<double>::denorm_min();
  // Underflow and overflow are treated differently: a value too small for a double is still a
  // Number and becomes a zero with its sign kept, while one too big is TooLarge. The whole value
  // decides, not the exponent alone: "0.0001e309" has an exponent past the range but equals 1e305.
  // In the TooLarge and NotNumber rows the value is a filler that is not compared.
  const Case cases[] = {
      {"0", Status::Number, 0.0},
      {" 12.5\n", Status::Number, 12.5},
      {"+3", Status::Number, 3.0},
      {"-2.5E3", Status::Number, -2500.0},
      {".5", Status::Number, 0.5},
      {"5.", Status::Number, 5.0},
      {"1e-400", Status::Number, 0.0},  // below the smallest double: its nearest double
      {"-1e-400", Status::Number, -0.0},
      {"4.9406564584124654e-324", Status::Number, tiny},  // the smallest denormal
      {"0.000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "0000000000000000000000001",
       Status::Number, 0.0},
      {"0e999999999999999999999", Status::Number, 0.0},
      {"1e-99999999999999999999", Status::Number, 0.0},
      {"1.7976931348623157e308", Status::Number, std::numeric_limits<double>::max()},
      {"1e400", Status::TooLarge, 0.0},
      {"-1e400", Status::TooLarge, 0.0},
      {"1e99999999999999999999", Status::TooLarge, 0.0},
      {"0.0001e309", Status::Number, 1e305},
      {"", Status::NotNumber, 0.0},
      {" ", Status::NotNumber, 0.0},
      {"inf", Status::NotNumber, 0.0},
      {"-infinity", Status::NotNumber, 0.0},
      {"NaN", Status::NotNumber, 0.0},
      {"nan(1)", Status::NotNumber, 0.0},
      {"0x1p3", Status::NotNumber, 0.0},
      {"1e", Status::NotNumber, 0.0},
      {"1e+", Status::NotNumber, 0.0},
      {".", Status::NotNumber, 0.0},
      {"+-1", Status::NotNumber, 0.0},
      {"1 2", Status::NotNumber, 0.0},
      {"1,5", Status::NotNumber, 0.0},
      {"twelve", Status::NotNumber, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedNumber n = parse_number(c.text);
    EXPECT_EQ(n.status, c.status);
    if (c.status == Status::Number) {
      EXPECT_EQ(n.value, c.value);
      // 0.0 and -0.0 compare equal, so the sign bit has to be checked separately to tell "1e-400"
      // from "-1e-400".
      EXPECT_EQ(std::signbit(n.value), std::signbit(c.value));
      EXPECT_EQ(parse_finite(c.text), c.value);
    } else {
      // parse_finite does not tell the two failures apart: too large and not a number both give
      // nullopt.
      EXPECT_EQ(parse_finite(c.text), std::nullopt);
    }
  }
}

// The smallest value has a magnitude one greater than the largest, so reading digits as a positive
// number and negating them afterwards would lose it. "1e3" and "1.0" are whole in value, but are
// refused here because they are not written as plain digits.
TEST(NumberText, IntegersAreDigitsWithinSixtyFourBits) {
  EXPECT_EQ(parse_integer("0"), 0);
  EXPECT_EQ(parse_integer(" +42\t"), 42);
  EXPECT_EQ(parse_integer("-7"), -7);
  EXPECT_EQ(parse_integer("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_integer("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* text : {"9223372036854775808", "1e3", "1.0", "", "-", "+-1", "x1", "1x", "- 1",
                           "1 1", "inf", "0x10"}) {
    EXPECT_EQ(parse_integer(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace tabvane::xlsx::read_detail
