// The column text grammar and the process-wide column selection.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tabvane {

// A set of column numbers held as sorted, disjoint, non-adjacent ranges, so
// that A:ZZZZZZ costs one entry. Numbers past the format's last column are
// kept saturated (they never match a real column).
class ColumnSet {
 public:
  bool contains(std::int64_t col) const;
  bool empty() const { return ranges_.empty(); }
  // The inclusive ranges, ascending.
  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges() const { return ranges_; }
  void add(std::int64_t first, std::int64_t last);
  // The members up to `limit`, ascending (for tests and small selections).
  std::vector<std::int64_t> members_up_to(std::int64_t limit) const;
  friend bool operator==(const ColumnSet&, const ColumnSet&) = default;

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges_;
};

// A column text that cannot be parsed; what() is "不正な列指定: {col}".
class ColumnSpecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Splits at the first "/": (key-column text, compare-column text).
std::pair<std::string, std::string> split_by_slash(std::string_view text);

// One column reference to its number ("" -> 0). Overlong references saturate
// above the last column. Throws ColumnSpecError.
std::int64_t col_letter_to_number(std::string_view col);

// A column list to its set of columns. Throws ColumnSpecError.
ColumnSet parse_column_spec(std::string_view spec);

// The process-wide column selection, set by the comparison run per pair.
extern std::string diffstr;   // key-column text
extern ColumnSet diffcols;    // key columns
extern std::string diffstr3;  // compare-column text
extern ColumnSet diffcols2;   // compare columns
extern std::string diffstr2;  // selection label: target_columns="..."

bool is_key_column(std::int64_t col);      // diffstr empty, or col in diffcols
bool is_compare_column(std::int64_t col);  // diffstr3 empty, or col in diffcols2

}  // namespace tabvane
