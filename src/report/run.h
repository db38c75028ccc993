// The comparison run: loads both workbooks, builds the summary sheet and one
// detail sheet per pair of the pair list, saves, and returns the driver result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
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
  bool columns_unparsed = false;  // the column text could not be parsed: every column was used
};

// A pair the run did not compare, and why (the reason as logged, without its level).
struct SkippedPair {
  std::string sheet;  // the detail sheet title it would have had, "sh00"
  std::string reason;
};

struct RunReport {
  std::string result;  // the driver result: sname, or a text beginning "e: "
  std::vector<PairOutcome> pairs;
  std::vector<SkippedPair> skipped;
  std::string error_detail;  // with an error result: the underlying failure's own message
};

// Progress callback (pairs done, total pairs), called on the run's thread:
// with 0 once both workbooks are loaded, then after each pair. May be empty.
using RunProgress = std::function<void(std::size_t done, std::size_t total)>;

// The run over `shdata`. Returns the driver result.
std::string tabvane(const std::string& sname, const std::string& fname1, const std::string& fname2);

// The same run, also reporting per-pair outcomes.
RunReport tabvane_run(const std::string& sname, const std::string& fname1,
                      const std::string& fname2, const RunProgress& progress = {});

}  // namespace tabvane
