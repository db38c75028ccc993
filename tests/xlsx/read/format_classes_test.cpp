// Which number formats show dates, times and durations, and how serials convert.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "support/civil_date.h"
#include "xlsx/read/number_format.h"
#include "xlsx/read/styles.h"

namespace tabvane::xlsx::read_detail {
namespace {

// An m is read by its neighbours: mm alone is a month, in mm:ss it is minutes. A bracket is
// skipped as a colour or locale unless it holds a run of h, m or s, which makes the format
// Elapsed. After a backslash, an underscore or an asterisk the next character is literal, so the d
// in 0\d and 0_d and the y in 0*y do not count.
TEST(NumberFormatClass, TokensOutsideQuotesBracketsAndEscapesDecide) {
  const std::pair<const char*, DateClass> cases[] = {
      {"General", DateClass::Number},
      {"0.00", DateClass::Number},
      {"#,##0_);[Red](#,##0)", DateClass::Number},
      {"\"days\" 0", DateClass::Number},
      {"0\\d", DateClass::Number},
      {"0_d", DateClass::Number},
      {"0*y", DateClass::Number},
      {"[Blue]0", DateClass::Number},
      {"[$-409]0.00", DateClass::Number},
      {"yyyy-mm-dd", DateClass::Date},
      {"d", DateClass::Date},
      {"mmm yy", DateClass::Date},
      {"mm", DateClass::Date},
      {"[$-F800]dddd, mmmm dd, yyyy", DateClass::Date},
      {"h:mm", DateClass::Time},
      {"mm:ss", DateClass::Time},
      {"hh:mm:ss AM/PM", DateClass::Time},
      {"h AM/PM", DateClass::Time},
      {"ss.000", DateClass::Time},
      {"yyyy-mm-dd hh:mm:ss", DateClass::DateTime},
      {"m/d/yy h:mm", DateClass::DateTime},
      {"[h]:mm:ss", DateClass::Elapsed},
      {"[mm]:ss", DateClass::Elapsed},
      {"[s]", DateClass::Elapsed},
      {"[Red][h]:mm", DateClass::Elapsed},
      {"0.00;yyyy-mm-dd", DateClass::Number},  // only the first section decides
      {"yyyy-mm-dd;@", DateClass::Date},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(classify_format(code), expected) << code;
  }
}

// An id without a built-in code gives an empty optional, not "General", so callers have to handle
// that case. 164 is the first id that workbooks use for their own formats.
TEST(NumberFormatClass, BuiltInCodes) {
  EXPECT_EQ(builtin_format_code(0), "General");
  EXPECT_EQ(builtin_format_code(14), "mm-dd-yy");
  EXPECT_EQ(builtin_format_code(46), "[h]:mm:ss");
  EXPECT_EQ(builtin_format_code(49), "@");
  EXPECT_FALSE(builtin_format_code(23).has_value());
  EXPECT_FALSE(builtin_format_code(164).has_value());
}

// The unit of i depends on kind: days since 1970-01-01 for a date, microseconds since the start of
// that day for a date with a time, microseconds since midnight for a time.
TEST(NumberFormatClass, Iso8601Texts) {
  EXPECT_EQ(parse_iso8601("1970-01-02")->kind, ValueKind::Date);
  EXPECT_EQ(parse_iso8601("1970-01-02")->i, 1);
  EXPECT_EQ(parse_iso8601("1970-01-01T00:00:01Z")->i, 1'000'000);
  EXPECT_EQ(parse_iso8601("00:00:00.5")->kind, ValueKind::Time);
  EXPECT_EQ(parse_iso8601("00:00:00.5")->i, 500'000);
  EXPECT_FALSE(parse_iso8601("2024-13-01").has_value());
  EXPECT_FALSE(parse_iso8601("yesterday").has_value());
  EXPECT_FALSE(parse_iso8601("").has_value());
}

TEST(NumberFormatClass, Iso8601TimesRoundToTheMillisecondAsSerialsDo) {
  constexpr std::int64_t day = 86'400'000'000;
  const std::int64_t jan1_2024 = days_from_civil(2024, 1, 1) * day;
  // An empty want means that the text must be refused.
  struct Case {
    const char* text;
    bool date1904;
    std::optional<CellValue> want;
  };
  // Rounding comes before the kind is settled: 23:59:59.9994999 stays at .999, which is day -
  // 1'000, while .9995 reaches 24:00 and turns into a date with a time, whose day depends on
  // date1904. The zone offset is dropped: applied, +09:00 would give 15:00 on 31 December. With a
  // date, 24:00:00 passes if its fraction is zero; .0001 is refused although it would round to
  // zero.
  const Case cases[] = {
      // The exact decimal of the double 11/24 (what a Strict workbook holds).
      {"10:59:59.9999999999984025", false, CellValue::of_time(11 * 3'600'000'000LL)},
      {"T10:59:59.9999999999984025", false, CellValue::of_time(11 * 3'600'000'000LL)},
      {"2024-01-01T10:59:59.9999999999984025", false,
       CellValue::of_datetime(jan1_2024 + 11 * 3'600'000'000LL)},
      {"00:00:00.0004", false, CellValue::of_time(0)},
      {"00:00:00.0005", false, CellValue::of_time(1'000)},  // half a millisecond rounds up
      {"12:00:00.123456", false, CellValue::of_time(43'200'123'000)},
      {"12:00:00,5", false, CellValue::of_time(43'200'500'000)},
      {"23:59:59.9994999", false, CellValue::of_time(day - 1'000)},
      // Rounded up to the end of the day: as the serial, serial 1 at 00:00.
      {"23:59:59.9995", false, CellValue::of_datetime(days_from_civil(1900, 1, 1) * day)},
      {"23:59:59.9995", true, CellValue::of_datetime(days_from_civil(1904, 1, 2) * day)},
      {"2023-12-31T23:59:59.99999+09:00", false, CellValue::of_datetime(jan1_2024)},
      {"2023-12-31T24:00:00", false, CellValue::of_datetime(jan1_2024)},
      {"2023-12-31T24:00:00.000", false, CellValue::of_datetime(jan1_2024)},
      {"2023-12-31T24:00:00.0001", false, std::nullopt},
      {"24:00:00", false, std::nullopt},  // no time of day
      {"9999-12-31T23:59:59.999", false,
       CellValue::of_datetime(days_from_civil(10000, 1, 1) * day - 1'000)},
      {"9999-12-31T23:59:59.9999", false, std::nullopt},  // past the last day
      {"12:00:00.", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_iso8601(c.text, c.date1904);
    // Past this assertion both optionals are set or both are empty, so the dereferences below
    // cannot meet an empty one.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->kind, c.want->kind) << c.text;
    EXPECT_EQ(got->i, c.want->i) << c.text;
  }
}

TEST(NumberFormatClass, Iso8601TimesReadAsTheSerialsTheyWereWrittenFrom) {
  // A Strict writer gives a serial time as the decimal of serial * 86400
  // seconds, with far more digits than a millisecond: both forms must give
  // one value. Every 997th millisecond of a day, so every digit position moves.
  for (std::int64_t ms = 0; ms < 86'400'000; ms += 997) {
    // The second serial is the next double below the first, so it lies just under the millisecond
    // and must round back up to it. For ms = 0 both are 0.0. The last ms is 86'399'023, so no case
    // rounds up to the end of the day.
    for (const double serial : {static_cast<double>(ms) / 86'400'000.0,
                                std::nextafter(static_cast<double>(ms) / 86'400'000.0, 0.0)}) {
      // Where long double is wider than double, the product keeps digits that a double would round
      // away.
      const long double seconds = static_cast<long double>(serial) * 86'400.0L;
      const auto whole = static_cast<std::int64_t>(std::floor(seconds));
      // Pads with zeros on the left; the comparison keeps the unsigned subtraction from wrapping
      // when v is already wider than width.
      const auto digits = [](std::int64_t v, std::size_t width) {
        std::string d = std::to_string(v);
        return std::string(width > d.size() ? width - d.size() : 0, '0') + d;
      };
      // For whole = 39599 this writes 10:59:59, since 39599 / 3600 = 10, 659 % 60 = 59 and 39599 %
      // 60 = 59. The fraction follows as 16 digits, cut off and not rounded, so that the parser
      // does the rounding.
      const std::string text = digits(whole / 3600, 2) + ":" + digits(whole / 60 % 60, 2) + ":" +
                               digits(whole % 60, 2) + "." +
                               digits(static_cast<std::int64_t>(std::floor(
                                          (seconds - static_cast<long double>(whole)) * 1e16L)),
                                      16);
      const auto from_text = parse_iso8601(text);
      const auto from_serial = serial_to_value(serial, DateClass::Time, false);
      ASSERT_TRUE(from_text && from_serial) << text;
      EXPECT_EQ(from_text->kind, from_serial->kind) << text;
      EXPECT_EQ(from_text->i, from_serial->i) << text << " from " << serial;
    }
  }
}

// A positive tint moves the lightness towards white, L * (1 - t) + t, and a negative one scales it
// down, L * (1 + t). For 0x4472C4, L is about 0.518: 40 % lighter gives 0.711, 25 % darker 0.388.
TEST(ThemeTint, LightensAndDarkensThroughHsl) {
  EXPECT_EQ(apply_tint(0x4472C4, 0.0), 0x4472C4u);
  EXPECT_EQ(apply_tint(0x000000, 0.5), 0x808080u);
  EXPECT_EQ(apply_tint(0xFFFFFF, -0.5), 0x808080u);
  // Accent 1 of the Office theme at 40 % lighter and 25 % darker, as Excel shows them.
  EXPECT_EQ(apply_tint(0x4472C4, 0.3999755851924192), 0x8FAADCu);
  EXPECT_EQ(apply_tint(0x4472C4, -0.249977111117893), 0x2F5597u);
}

}  // namespace
}  // namespace tabvane::xlsx::read_detail
