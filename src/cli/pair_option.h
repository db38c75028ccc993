// The sheet pairs of the command line: the --pair text and the default pairs.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairs.h"

namespace tabvane::cli {

// A --pair text or a pair list that cannot be used; what() says why.
class PairOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether `text` is one of the nineteen threshold texts "0.10", "0.15", ... "1.00".
bool is_threshold_text(std::string_view text);

// "LEFT::RIGHT[::THRESHOLD[::COLUMNS]]" as a sheet pair; the threshold
// defaults to "1.00", COLUMNS is taken as typed after the third "::" and
// is allowed only with "1.00". Throws PairOptionError.
shdataclass parse_pair_option(std::string_view text);

// Every left title that also names a right sheet, in left order, at "1.00".
// Throws PairOptionError when there are none or more than max_pairs.
std::vector<shdataclass> default_pairs(const std::vector<std::string>& left_titles,
                                       const std::vector<std::string>& right_titles);

}  // namespace tabvane::cli
