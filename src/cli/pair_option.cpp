// The sheet pairs of the command line: the --pair text and the default pairs.
#include "cli/pair_option.h"

#include <algorithm>

namespace tabvane::cli {

// Compares text, not numbers: "0.50" passes, while "0.5", "1" and "0.500" do not. Counting in
// whole hundredths avoids rounding, and 100 needs its own case because the prefix would make it
// "0.100".
bool is_threshold_text(std::string_view text) {
  for (int hundredths = 10; hundredths <= 100; hundredths += 5) {
    const std::string candidate = hundredths == 100 ? "1.00" : "0." + std::to_string(hundredths);
    if (text == candidate) return true;
  }
  return false;
}

// Splits from the left into one to four fields: "A::B::1.00::x::y" gives A, B, 1.00 and "x::y".
// Throws PairOptionError, quoting the whole text, on the first rule broken.
shdataclass parse_pair_option(std::string_view text) {
  constexpr std::string_view separator = "::";
  std::vector<std::string> fields;
  std::size_t start = 0;
  // At most three separators count; COLUMNS is the rest, as typed.
  while (fields.size() < 3) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    fields.emplace_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  fields.emplace_back(text.substr(start));

  const std::string quoted = "--pair \"" + std::string(text) + "\": ";
  // Has to come before the test for empty names, which reads fields[1].
  if (fields.size() < 2)
    throw PairOptionError(quoted + "expected LEFT::RIGHT[::THRESHOLD[::COLUMNS]]");
  if (fields[0].empty() || fields[1].empty())
    throw PairOptionError(quoted + "a sheet name is empty");
  shdataclass pair{fields[0], fields[1], "1.00", ""};
  if (fields.size() >= 3) {
    if (!is_threshold_text(fields[2])) {
      throw PairOptionError(quoted + "THRESHOLD must be one of 0.10, 0.15, ..., 0.95, 1.00");
    }
    pair.thr = fields[2];
  }
  if (fields.size() == 4) {
    // An empty COLUMNS goes with every threshold, so "A::B::0.50::" is accepted.
    if (!fields[3].empty() && pair.thr != "1.00") {
      throw PairOptionError(quoted + "COLUMNS can be given only with the threshold 1.00");
    }
    pair.col = fields[3];
  }
  return pair;
}

// Titles must match exactly, letter case included, and the pairs keep the order of the left
// workbook. Having no common title is an error, so a returned list holds 1 to max_pairs pairs.
std::vector<shdataclass> default_pairs(const std::vector<std::string>& left_titles,
                                       const std::vector<std::string>& right_titles) {
  std::vector<shdataclass> pairs;
  for (const std::string& title : left_titles) {
    if (std::find(right_titles.begin(), right_titles.end(), title) != right_titles.end()) {
      pairs.push_back({title, title, "1.00", ""});
    }
  }
  if (pairs.empty()) {
    throw PairOptionError(
        "no sheet of LEFT has a title that names a sheet of RIGHT; name pairs with --pair");
  }
  if (pairs.size() > max_pairs) {
    throw PairOptionError(std::to_string(pairs.size()) +
                          " sheet titles are common to LEFT and RIGHT, more than " +
                          std::to_string(max_pairs) + "; name at most " +
                          std::to_string(max_pairs) + " pairs with --pair");
  }
  return pairs;
}

}  // namespace tabvane::cli
