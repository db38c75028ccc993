// Text lists: every text reads back by its index as it went in.
#include "support/text_list.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tabvane {
namespace {

// A text list (shared strings, inline texts, the result's strings) packs short texts into blocks
// and gives long ones a block of their own: every item must read back as it went in, whatever mix
// of empty, short, block-filling and long texts, across index chunks.
TEST(TextList, ItemsReadBackExactly) {
  std::mt19937 random(7);
  std::vector<std::string> texts;
  const std::vector<std::size_t> sizes = {0, 1,     16383, 16384,   16385, 65536 - 3, 3, 65536,
                                          0, 40000, 30000, 1 << 20, 7,     16384 * 4, 2};
  for (const std::size_t size : sizes) {
    std::string text(size, '\0');
    for (char& ch : text) ch = static_cast<char>('a' + random() % 26);
    texts.push_back(std::move(text));
  }
  // Enough short and empty items to fill several index chunks and blocks.
  for (int i = 0; i < 50000; ++i) {
    texts.push_back(i % 5 == 0 ? std::string() : std::to_string(i * 7919));
  }
  texts.emplace_back(20000, 'z');
  // Past the blocks allocated one by one: blocks and index chunks carved out
  // of several large blocks, with long texts between them.
  for (int i = 0; i < 600000; ++i) {
    if (i % 100000 == 0) texts.emplace_back(70000 + i / 1000, static_cast<char>('A' + i / 100000));
    texts.push_back(i % 7 == 0 ? std::string() : std::to_string(i * 104729ull));
  }
  TextList sst;
  for (const auto& text : texts) sst.add(text);
  ASSERT_EQ(sst.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(sst[i], texts[i]) << "item " << i << " of " << texts[i].size() << " bytes";
  }
}

}  // namespace
}  // namespace tabvane
