// The comparison run: loads both workbooks, builds the summary sheet and one
// detail sheet per pair of the pair list, saves, and returns the driver result.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tabvane {

// What the run tells its caller about one compared pair.
struct PairOutcome {
  std::string sheet;       // detail sheet title, "sh00"
  std::string left_name;   // sh1
  std::string right_name;  // sh2
  std::int64_t left_rows = 0;
  std::int64_t right_rows = 0;
  std::int64_t flagged_rows = 0;  // detail rows whose flag is "x"
  // The detail rows by kind. A row present on one side only is always
  // flagged, so flagged_rows = changed_rows + left_only_rows + right_only_rows.
  std::int64_t changed_rows = 0;    // paired rows that differ
  std::int64_t left_only_rows = 0;  // rows only on the left
  std::int64_t right_only_rows = 0;
  std::int64_t unchanged_rows = 0;  // paired rows without a difference
  bool columns_unparsed = false;    // the column text could not be parsed: every column was used
  std::string column_text;          // the pair's column text as the user typed it
  // With marks carried from a previous result (RunIo::carry): the previous
  // result's detail sheet of this pair (empty when it has none), the detail
  // rows that took marks from it and its marked rows that no row took.
  std::string carried_sheet;
  std::int64_t carried_rows = 0;
  std::int64_t uncarried_rows = 0;
  // Flagged rows with a value in D (check1), in E (check2), as the summary
  // formulas count them, and flagged rows that lack either: without carried
  // marks 0, 0 and flagged_rows.
  std::int64_t checked1_rows = 0;
  std::int64_t checked2_rows = 0;
  std::int64_t open_rows = 0;
};

// The logged text of a pair skipped because a sheet is missing, after "e: ".
inline constexpr std::string_view sheet_missing_text = "指定されたシートが存在しませんでした";

// A pair the run did not compare, and why.
struct SkippedPair {
  std::string sheet;  // the detail sheet title it would have had, "sh00"
  std::string left_name;
  std::string right_name;
  // Why, in the program's words: which side lacks which sheet
  // ("the right workbook has no sheet \"Config\""), the failure to load a
  // sheet, or "not enough memory to compare this pair".
  std::string reason;
  // The pair was skipped because a sheet is missing (the log has
  // "e: 指定されたシートが存在しませんでした" for it); otherwise it failed.
  bool sheet_missing = false;
};

// A detail sheet of the previous result that no compared pair took marks from.
struct UnmatchedPrevious {
  std::string sheet;  // its title in the previous result
  std::string left_name;
  std::string right_name;
  std::int64_t marked_rows = 0;
};

struct RunReport {
  std::string result;  // the driver result: sname, or a text beginning "e: "
  std::vector<PairOutcome> pairs;
  std::vector<SkippedPair> skipped;
  // The previous result's path as given when marks were carried, else empty;
  // its detail sheets that no compared pair took marks from.
  std::string carried_from;
  std::vector<UnmatchedPrevious> unmatched_previous;
  // With an error result: the underlying failure, in one line ("cannot read
  // the left workbook {path}: {why}", or the writer's message).
  std::string error_detail;
  // The file the result was written to: sname, or the numbered name that
  // RunIo::save_new took. Empty when nothing was saved.
  std::filesystem::path saved;
};

// What the summary sheet and the window say of a pair whose column text could
// not be read: the column text "{col}" could not be read; every column was compared.
std::string unread_columns_text(const PairOutcome& pair);

// The text "cannot read: {why}" for a workbook that could not be loaded,
// as the window shows it and the log records it.
std::string cannot_read_text(const std::exception& failure);

// Progress callback (pairs done, total pairs), called on the run's thread:
// with 0 once both workbooks are loaded, then after each pair. May be empty.
using RunProgress = std::function<void(std::size_t done, std::size_t total)>;

// The run over `shdata`. Returns the driver result.
std::string tabvane(const std::string& sname, const std::string& fname1, const std::string& fname2);

// The same run, also reporting per-pair outcomes.
RunReport tabvane_run(const std::string& sname, const std::string& fname1,
                      const std::string& fname2, const RunProgress& progress = {});

}  // namespace tabvane
