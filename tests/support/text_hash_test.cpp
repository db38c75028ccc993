// The hash of texts: every byte and the length count, wherever they lie
// among the 16-byte steps and the overlapping tail loads.
#include "support/text_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace tabvane {
namespace {

TEST(TextHash, EveryBitOfEveryByteAndTheLengthChangeIt) {
  std::set<std::uint64_t> seen;
  for (std::size_t n = 0; n <= 70; ++n) {
    // Zero bytes: only the length tells these texts apart.
    const std::string zeros(n, '\0');
    ASSERT_TRUE(seen.insert(text_hash(zeros)).second) << n << " zero bytes";
    for (std::size_t at = 0; at < n; ++at) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string flipped = zeros;
        flipped[at] = static_cast<char>(1 << bit);
        ASSERT_TRUE(seen.insert(text_hash(flipped)).second)
            << "length " << n << ", byte " << at << ", bit " << bit;
      }
    }
  }
}

TEST(TextHash, LowBitsSpreadOverSimilarTexts) {
  // Texts that differ in a digit or two, as keys do, fill a table's low
  // bits evenly: no bucket of 1024 gets more than twice its share.
  constexpr std::size_t buckets = 1024;
  constexpr std::size_t texts = 64 * buckets;
  std::size_t count[buckets] = {};
  for (std::size_t k = 0; k < texts; ++k) {
    std::string key = "K";
    key += std::to_string(10000000 + k);
    ++count[text_hash(key) % buckets];
  }
  for (std::size_t b = 0; b < buckets; ++b) EXPECT_LT(count[b], 128u) << "bucket " << b;
}

TEST(TextHash, SameTextSameHashWherever) {
  const std::string a = "the same bytes, 東京, at two addresses";
  std::string b = "xx";
  b += a;
  EXPECT_EQ(text_hash(a), text_hash(std::string_view(b).substr(2)));
}

}  // namespace
}  // namespace tabvane
