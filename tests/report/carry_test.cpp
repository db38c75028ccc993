// Carrying reviewers' marks: which previous row a new row takes, what counts
// as a mark, and which previous pair a new pair takes.
#include "report/carry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes.h"
#include "report/summary_omissions.h"

namespace tabvane {
namespace {

Mark text_mark(std::string text) {
  Mark mark;
  mark.kind = ValueKind::Text;
  mark.text = std::move(text);
  return mark;
}

Mark number_mark(std::int64_t value) {
  Mark mark;
  mark.kind = ValueKind::Integer;
  mark.i = value;
  return mark;
}

RowMarks marks(Mark check1, Mark check2 = {}, Mark reason = {}) {
  RowMarks row;
  row.check1 = std::move(check1);
  row.check2 = std::move(check2);
  row.reason = std::move(reason);
  return row;
}

RowMarks check1_only(const std::string& text) { return marks(text_mark(text)); }

// The check1 text a row took, or "-" for none.
std::string took(PairCarry& carry, std::string_view left, std::string_view right,
                 bool flagged = true) {
  const RowMarks* marks = carry.take(left, right, flagged);
  return marks == nullptr ? "-" : marks->check1.text;
}

TEST(PairCarry, RepeatedRowsTakeTheirCounterpartsInTurnUnmarkedOnesIncluded) {
  PreviousPair previous;
  previous.add_row(5, "a", "", check1_only("first"));
  previous.add_row(6, "a", "", {});  // unmarked: the second new "a" row takes nothing
  previous.add_row(7, "a", "", check1_only("third"));
  previous.add_row(8, "", "b", check1_only("b"));
  PairCarry carry(&previous);
  EXPECT_EQ(took(carry, "a", ""), "first");
  EXPECT_EQ(took(carry, "", "a"), "-");  // the same text on the other side is another row
  EXPECT_EQ(took(carry, "a", ""), "-");
  EXPECT_EQ(took(carry, "a", ""), "third");
  EXPECT_EQ(took(carry, "a", ""), "-");  // each previous row once
  EXPECT_EQ(carry.carried_rows(), 2);
  EXPECT_EQ(carry.uncarried_rows(), 1);  // "b" found no row
}

TEST(PairCarry, JoinedTextsAreComparedWithoutAmbiguityAtTheirBoundary) {
  PreviousPair previous;
  previous.add_row(5, "ab", "c", check1_only("ab|c"));
  PairCarry carry(&previous);
  EXPECT_EQ(took(carry, "a", "bc"), "-");
  EXPECT_EQ(took(carry, "ab", "c"), "ab|c");
}

TEST(PairCarry, AJoinedTextOverTheCellLimitMatchesAsTheSheetStoresIt) {
  const std::string whole(40'000, 'x');
  const std::string stored(32'767, 'x');  // what the previous result holds in B
  PreviousPair previous;
  previous.add_row(5, stored, "", check1_only("long"));
  PairCarry carry(&previous);
  EXPECT_EQ(took(carry, whole, ""), "long");
}

TEST(PairCarry, CountsAsTheSummaryFormulasDo) {
  PreviousPair previous;
  // D and E filled; D only; an empty text in D and a reason only; a number and a blank text.
  previous.add_row(5, "both", "", marks(text_mark("ok"), number_mark(1)));
  previous.add_row(6, "one", "", marks(text_mark("ok")));
  previous.add_row(7, "reason", "", marks(text_mark(""), {}, text_mark("why")));
  previous.add_row(8, "blank", "", marks(number_mark(0), text_mark(" ")));
  previous.add_row(9, "", "", marks(text_mark("")));  // no mark at all
  EXPECT_EQ(previous.marked_rows(), 4);
  PairCarry carry(&previous);
  for (const char* row : {"both", "one", "reason", "blank", "new"}) carry.take(row, "", true);
  carry.take("", "", false);  // unflagged rows are never open
  EXPECT_EQ(carry.carried_rows(), 4);
  EXPECT_EQ(carry.checked1(), 3);   // both, one, blank (0 is a value)
  EXPECT_EQ(carry.checked2(), 2);   // both, blank (" " is a value)
  EXPECT_EQ(carry.open_rows(), 3);  // one, reason, new
  EXPECT_EQ(carry.uncarried_rows(), 0);
}

TEST(PairCarry, WritesOnlyFilledMarksIntoDEAndG) {
  PreviousPair previous;
  Mark date;
  date.kind = ValueKind::Date;
  date.i = 19'844;
  previous.add_row(5, "k", "", marks(date, text_mark(""), text_mark("because")));
  PairCarry carry(&previous);
  testing::Recording rec;
  rec.sheets.push_back(std::make_unique<testing::RecSheet>());
  testing::RecSheetWriter tws(*rec.sheets.back());
  carry.row_written(tws, 9, "k", "", true);
  const testing::RecSheet& s = *rec.sheets.back();
  ASSERT_TRUE(s.has_value(9, 4));
  EXPECT_EQ(s.cell(9, 4)->value_kind, ValueKind::Date);
  EXPECT_EQ(s.cell(9, 4)->i, 19'844);
  EXPECT_FALSE(s.has_value(9, 5));  // an empty text stays empty
  EXPECT_EQ(s.text(9, 7), "because");
  EXPECT_EQ(s.cells.size(), 2U);
}

TEST(PairMatcher, NamePairsMatchByOccurrenceAndAGivenBackPairIsTakenAgain) {
  PreviousResult result;
  for (const char* sheet : {"sh00", "sh01", "sh02"}) {
    PreviousPair pair;
    pair.sheet = sheet;
    pair.left_name = "L";
    pair.right_name = std::string(sheet) == "sh01" ? "Other" : "R";
    result.pairs.push_back(std::move(pair));
  }
  PairMatcher matcher(result);
  const PreviousPair* first = matcher.next("L", "R");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->sheet, "sh00");
  matcher.give_back(first);
  EXPECT_EQ(matcher.next("L", "R")->sheet, "sh00");
  EXPECT_EQ(matcher.next("L", "R")->sheet, "sh02");
  EXPECT_EQ(matcher.next("L", "R"), nullptr);
  EXPECT_EQ(matcher.next("R", "L"), nullptr);  // the sides count
  ASSERT_EQ(matcher.unmatched().size(), 1U);
  EXPECT_EQ(matcher.unmatched()[0]->sheet, "sh01");
}

// The summary's lines on what was carried agree in number with their counts.
TEST(CarryNoteTest, TextsAgreeWithTheirCounts) {
  struct Case {
    std::string carried_sheet;
    std::int64_t carried;
    std::int64_t uncarried;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, "the previous result compares no such sheet pair; nothing carried"},
      {"sh01", 0, 0, "marks carried to 0 rows from sh01 of the previous result"},
      {"sh01", 1, 0, "marks carried to 1 row from sh01 of the previous result"},
      {"sh00", 4, 1,
       "marks carried to 4 rows from sh00 of the previous result; 1 marked row there found no "
       "row with the same joined texts (B, C) and was not carried"},
      {"sh00", 2, 3,
       "marks carried to 2 rows from sh00 of the previous result; 3 marked rows there found no "
       "row with the same joined texts (B, C) and were not carried"},
  };
  for (const Case& c : cases) {
    PairOutcome pair;
    pair.carried_sheet = c.carried_sheet;
    pair.carried_rows = c.carried;
    pair.uncarried_rows = c.uncarried;
    EXPECT_EQ(carried_note(pair), c.expected);
  }
  const std::vector<std::pair<std::int64_t, std::string>> unmatched = {
      {0,
       "no sheet pair of this run compares these sheets; its 0 rows with marks were not carried"},
      {1, "no sheet pair of this run compares these sheets; its 1 row with marks was not carried"},
      {2,
       "no sheet pair of this run compares these sheets; its 2 rows with marks were not carried"},
  };
  for (const auto& [marked, expected] : unmatched) {
    UnmatchedPrevious previous;
    previous.marked_rows = marked;
    EXPECT_EQ(unmatched_previous_note(previous), expected);
  }
}

}  // namespace
}  // namespace tabvane
