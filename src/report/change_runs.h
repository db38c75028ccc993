// The character runs of a changed cell's text "old ⇒ new": the characters
// of the old text missing from the new one, and those of the new text
// missing from the old one, each in a run of their own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "report/formats.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// Texts longer than this many characters are shown plain: finding the common
// characters costs up to the product of the two lengths.
inline constexpr std::size_t max_marked_chars = 4000;

// Appends to `runs` the runs of the text `left`, chgmk, `right`: the
// characters common to both (the matching blocks of the similarity's
// matcher), the change mark and the rest of `left` in font 0, the rest of
// `left` in fonts.removed and of `right` in fonts.added. Appends nothing and
// returns false where the text is better shown plain: a text empty or longer
// than max_marked_chars, no character in common, or no character changed.
bool change_runs(std::string_view left, std::string_view right, ChangeFonts fonts,
                 std::vector<xlsx::TextRun>& runs);

}  // namespace tabvane
