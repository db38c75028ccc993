// UTF-8 encoding and decoding at the boundaries of each sequence length.
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tabvane {
namespace {

// Writes code points at both ends of the one- to four-byte forms and reads them back, then gives
// the decoder sequences that are not valid UTF-8.
TEST(Utf8, EncodesEachLengthAndDecodesItBack) {
  const std::pair<char32_t, std::string> cases[] = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x3042, "\xE3\x81\x82"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [cp, bytes] : cases) {
    // The leading "a" shows that append keeps the text before it and makes decoding start at
    // offset 1.
    std::string out = "a";
    utf8::append(out, cp);
    EXPECT_EQ(out.substr(1), bytes) << static_cast<std::uint32_t>(cp);
    std::size_t pos = 1;
    EXPECT_EQ(utf8::next(out, pos), cp);
    EXPECT_EQ(pos, out.size());
    EXPECT_FALSE(utf8::is_malformed(cp));
  }
}

TEST(Utf8, MalformedBytesStandForThemselves) {
  const std::string bad[] = {"\x80", "\xC0\xAF", "\xED\xA0\x80", "\xE2\x87", "\xF5\x80\x80\x80"};
  for (const std::string& s : bad) {
    std::size_t pos = 0;
    const char32_t cp = utf8::next(s, pos);
    EXPECT_TRUE(utf8::is_malformed(cp)) << s;
    // The first byte 0xED of "\xED\xA0\x80" gives 0xDCED; the position moves by that one byte.
    EXPECT_EQ(cp, 0xDC00 + static_cast<unsigned char>(s[0]));
    EXPECT_EQ(pos, 1u);
    EXPECT_FALSE(utf8::valid(s));
  }
}

}  // namespace
}  // namespace tabvane
