// ASCII case folding and hexadecimal digits: only ASCII letters and digits count.
#include "support/ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tabvane {
namespace {

TEST(Ascii, LowerCaseTouchesOnlyAToZ) {
  EXPECT_EQ(ascii_lower("XL/Worksheets/Sheet1.XML"), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(ascii_lower("@[`{ 09"), "@[`{ 09");
  // UTF-8 bytes stay as they are: "Ä" is not folded.
  EXPECT_EQ(ascii_lower("\xC3\x84Z"), "\xC3\x84z");
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const char want = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : ch;
    EXPECT_EQ(ascii_lower(ch), want) << c;
  }
}

TEST(Ascii, HexDigitValues) {
  const std::string digits = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_digit_value(digits[v]), v);
    EXPECT_EQ(hex_digit_value(static_cast<char>(std::toupper(digits[v]))), v);
  }
  for (const char c : std::string("gG/:@`xX \x80\xff")) EXPECT_EQ(hex_digit_value(c), -1) << c;
}

}  // namespace
}  // namespace tabvane
