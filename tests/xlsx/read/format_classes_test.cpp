// Which number formats show dates, times and durations, and how serials convert.
#include <gtest/gtest.h>

#include "xlsx/read/number_format.h"
#include "xlsx/read/styles.h"

namespace tabvane::xlsx::read_detail {
namespace {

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

TEST(NumberFormatClass, BuiltInCodes) {
  EXPECT_EQ(builtin_format_code(0), "General");
  EXPECT_EQ(builtin_format_code(14), "mm-dd-yy");
  EXPECT_EQ(builtin_format_code(46), "[h]:mm:ss");
  EXPECT_EQ(builtin_format_code(49), "@");
  EXPECT_FALSE(builtin_format_code(23).has_value());
  EXPECT_FALSE(builtin_format_code(164).has_value());
}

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
