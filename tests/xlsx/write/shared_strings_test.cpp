// The shared string table: each distinct text one index, in the order of
// first use, a rich text apart from the plain text of its characters,
// however the texts' hashes meet in the table and in its cache of recent ones.
#include "xlsx/write/shared_strings.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/text_hash.h"

namespace tabvane::xlsx::write_detail {
namespace {

TEST(SharedStrings, IndexesFollowFirstUseAmongManyTextsAddedAgainInAnyOrder) {
  SharedStrings strings;
  Font red;
  red.color = Color::rgb(0xFF0000);
  const RunFontId font = strings.run_font(red);
  // A pool far larger than the cache of recent texts: its slots are shared
  // by many texts, and texts come back after others took their slot.
  std::vector<std::string> pool;
  for (int k = 0; k < 30000; ++k) {
    std::string text = "t";
    text += std::to_string(k * 7919 % 100003);
    pool.push_back(std::move(text));
  }
  pool.push_back("");
  std::map<std::pair<std::string, bool>, std::uint32_t> model;
  std::mt19937_64 random(3);
  for (int n = 0; n < 300000; ++n) {
    // Mostly a few hundred frequent texts, as the words of a column, else any.
    const std::string& text = n % 3 == 0 ? pool[random() % pool.size()] : pool[random() % 300];
    const bool rich = !text.empty() && random() % 5 == 0;
    const TextRun runs[] = {{static_cast<std::uint32_t>(text.size()), font}};
    const std::uint32_t id = rich ? strings.add_rich(text, runs) : strings.add(text);
    const auto [it, added] = model.emplace(std::make_pair(text, rich), model.size());
    ASSERT_EQ(id, it->second) << text << (rich ? " rich" : "") << " at " << n;
    if (added) {
      ASSERT_EQ(strings.size(), model.size());
    }
  }
  EXPECT_EQ(strings.size(), model.size());
  for (const auto& [key, id] : model) EXPECT_EQ(strings.at(id), key.first);
}

TEST(SharedStrings, TextsWhoseKeptHashesMeetStayApart) {
  // The table keeps 32 bits of a text's hash: among a few hundred thousand
  // texts some pairs share them. Each such text keeps its own index, however
  // often the two come back, whether the hash is given or worked out.
  auto kept = [](std::string_view s) {
    const std::uint64_t h = text_hash(s);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  };
  std::unordered_map<std::uint32_t, std::string> first;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int k = 0; pairs.size() < 2; ++k) {
    std::string text = "row " + std::to_string(k);
    const auto [it, added] = first.emplace(kept(text), text);
    if (!added) pairs.emplace_back(it->second, std::move(text));
  }
  SharedStrings strings;
  std::map<std::string, std::uint32_t> model;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [a, b] : pairs) {
      for (const std::string& text : {a, b}) {
        const std::uint32_t id = round % 2 ? strings.add(text, text_hash(text)) : strings.add(text);
        const auto [it, added] = model.emplace(text, static_cast<std::uint32_t>(model.size()));
        EXPECT_EQ(id, it->second) << text << " in round " << round;
      }
    }
  }
  EXPECT_EQ(strings.size(), 4u);
  for (const auto& [text, id] : model) EXPECT_EQ(strings.at(id), text);
}

// Texts whose kept hashes share their low 12 bits: one home slot in the
// first table, a handful in the next ones, so that they probe through long
// runs of each other whatever size the table was given.
std::vector<std::string> crowded_texts(std::size_t count) {
  std::vector<std::string> texts;
  for (std::uint64_t k = 0; texts.size() < count; ++k) {
    std::string text = "c";
    text += std::to_string(k);
    const std::uint64_t h = text_hash(text);
    if ((static_cast<std::uint32_t>(h ^ (h >> 32)) & 0xFFF) == 0) texts.push_back(std::move(text));
  }
  return texts;
}

TEST(SharedStrings, RoomMadeAheadChangesNoIdWhateverTheCountAndWhenever) {
  const std::vector<std::string> crowded = crowded_texts(1500);
  Font bold;
  bold.bold = true;
  // The texts in the order added: crowded ones among row-like ones, plain
  // and rich, many added again.
  std::vector<std::pair<std::string, bool>> script;
  std::mt19937_64 random(11);
  for (int n = 0; n < 60000; ++n) {
    const std::uint64_t pick = random() % 10;
    std::string text;
    if (pick < 3) {
      text = crowded[random() % crowded.size()];
    } else {
      text = pick < 6 ? "row " : "new ";
      text += std::to_string(pick < 6 ? random() % 20000 : static_cast<std::uint64_t>(n));
    }
    script.emplace_back(std::move(text), random() % 7 == 0);
  }
  auto run = [&](std::size_t reserve_at, std::size_t count, std::vector<std::uint32_t>& ids) {
    SharedStrings strings;
    const RunFontId font = strings.run_font(bold);
    for (std::size_t n = 0; n < script.size(); ++n) {
      if (n == reserve_at) strings.reserve(count);
      const auto& [text, rich] = script[n];
      const TextRun runs[] = {{static_cast<std::uint32_t>(text.size()), font}};
      ids.push_back(rich ? strings.add_rich(text, runs) : strings.add(text, text_hash(text)));
    }
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < strings.size(); ++i) texts.emplace_back(strings.at(i));
    return texts;
  };
  std::vector<std::uint32_t> plain_ids;
  const std::vector<std::string> plain_texts = run(script.size(), 0, plain_ids);
  // The model: ids in order of first use.
  std::map<std::pair<std::string, bool>, std::uint32_t> model;
  for (std::size_t n = 0; n < script.size(); ++n) {
    const auto [it, added] = model.emplace(script[n], static_cast<std::uint32_t>(model.size()));
    ASSERT_EQ(plain_ids[n], it->second) << script[n].first << " at " << n;
  }
  const std::size_t distinct = model.size();
  ASSERT_GT(distinct, 30000u);
  struct Case {
    const char* name;
    std::size_t at, count;
  };
  const Case cases[] = {
      {"nothing at the start", 0, 0},
      {"too few at the start", 0, 100},
      {"as many as come", 0, distinct},
      {"one short of a larger table", 0, 1023},
      {"far too many", 0, std::size_t{1} << 20},
      {"halfway, too few", script.size() / 2, 10},
      {"halfway, as many as remain", script.size() / 2, distinct / 2},
      {"halfway, far too many", script.size() / 2, std::size_t{1} << 19},
      {"beyond any table", 0, ~std::size_t{0} / 4},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> ids;
    const std::vector<std::string> texts = run(c.at, c.count, ids);
    EXPECT_EQ(ids, plain_ids) << c.name;
    EXPECT_EQ(texts, plain_texts) << c.name;
  }
}

}  // namespace
}  // namespace tabvane::xlsx::write_detail
