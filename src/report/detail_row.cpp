// One data row of a detail sheet: the copied left and right source rows,
// the merged view with its change marks, the joined texts, the difference
// flag and the similarity of the two rows.
#include "report/detail_row.h"

#include "engine/columns.h"
#include "engine/keys.h"
#include "report/texts.h"
#include "support/constants.h"

namespace tabvane {

namespace {

constexpr std::uint32_t col_formula = 1;       // A: running number
constexpr std::uint32_t col_joined_left = 2;   // B
constexpr std::uint32_t col_joined_right = 3;  // C
constexpr std::uint32_t col_flag = 6;          // F
constexpr std::uint32_t col_ratio = 8;         // H

// Writes a text unless it is empty: an empty text is stored as no value.
void put_text(xlsx::SheetWriter& tws, std::uint32_t r, std::uint32_t col, std::string_view text) {
  if (!text.empty()) tws.set_value(r, col, CellValue::of_text(text));
}

}  // namespace

std::string similarity_text(const std::string& left_joined, const std::string& right_joined) {
  const double ratio =
      left_joined == right_joined ? 1.0 : similarity_ratio(left_joined, right_joined);
  return two_decimals(ratio);
}

DetailRows::DetailRows(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, SourceSheet left,
                       SourceSheet right, std::uint32_t cmax, CopyStyles& styles)
    : out_(out), tws_(tws), left_(left), right_(right), blocks_(cmax), styles_(styles) {
  compare_.resize(cmax);
  for (std::uint32_t c = 1; c <= cmax; ++c) compare_[c - 1] = is_compare_column(c) ? 1 : 0;
  xlsx::CellFormat top_left;
  top_left.alignment.horizontal = "left";
  top_left.alignment.vertical = "top";
  fxr_style_ = out_.style(top_left);
  xlsx::CellFormat grey;
  grey.fill = grey_fill();
  grey_style_ = out_.style(grey);
  for (RowCells* cells : {&left_cells_, &right_cells_}) {
    cells->values.resize(cmax);
    cells->styles.resize(cmax);
  }
}

bool DetailRows::write(const Step& step, std::uint32_t r) {
  const bool has_left = step.decision != Decision::RightOnly;
  const bool has_right = step.decision != Decision::LeftOnly;
  std::string left_joined;
  std::string right_joined;
  if (has_left) {
    load(left_, step.i, left_cells_);
    left_joined = joined_text(left_cells_);
  }
  if (has_right) {
    load(right_, step.j, right_cells_);
    right_joined = joined_text(right_cells_);
  }
  // A one-sided row always differs: a text never equals a cell without value.
  const bool flagged = !(has_left && has_right) || left_joined != right_joined;

  tws_.set_formula(r, col_formula, "=ROW() - 4");
  put_text(tws_, r, col_joined_left, left_joined);
  put_text(tws_, r, col_joined_right, right_joined);
  fxr(r);
  if (flagged) tws_.set_value(r, col_flag, CellValue::of_text("x"));
  if (has_left && has_right) {
    const std::string ratio = similarity_text(left_joined, right_joined);
    tws_.set_value(r, col_ratio, CellValue::of_text(ratio));
  }
  cpr(left_, has_left ? &left_cells_ : nullptr, step.i, blocks_.sidx1, r);
  cpr(right_, has_right ? &right_cells_ : nullptr, step.j, blocks_.sidx2, r);
  muxr(step, r);
  return flagged;
}

// Reads cells 1..cmax of source row `row`: values and xf indexes.
void DetailRows::load(const SourceSheet& source, std::int64_t row, RowCells& cells) {
  for (std::uint32_t c = 1; c <= blocks_.cmax; ++c) {
    cells.values[c - 1] = source.sheet.value(row, static_cast<std::int32_t>(c));
    cells.styles[c - 1] = source.sheet.style_index(row, static_cast<std::int32_t>(c));
  }
}

// The joined text of a row: the cell texts of its compare columns, one space
// for each empty cell.
std::string DetailRows::joined_text(const RowCells& cells) const {
  std::string joined;
  for (std::uint32_t c = 0; c < blocks_.cmax; ++c) {
    if (!compare_[c]) continue;
    if (cells.values[c].empty()) {
      joined += ' ';
    } else {
      append_cell_text(joined, cells.values[c]);
    }
  }
  return joined;
}

// Left/top alignment on the cells the reviewers fill in (A, D, E, F, G).
void DetailRows::fxr(std::uint32_t r) {
  for (std::uint32_t col : {1u, 4u, 5u, 6u, 7u}) tws_.set_style(r, col, fxr_style_);
}

// The gutter cell (r, col): grey, with the source row number when the row has that side.
void DetailRows::gutter(std::uint32_t r, std::uint32_t col, bool present, std::int64_t row) {
  tws_.set_style(r, col, grey_style_);
  if (present) tws_.set_value(r, col, CellValue::of_int(row));
}

// Writes the source row number into the gutter column before the block at
// `start` and copies the row's cells into the block; `cells` is null when
// the row lacks this side, which leaves the block blank.
void DetailRows::cpr(const SourceSheet& source, const RowCells* cells, std::int64_t row,
                     std::uint32_t start, std::uint32_t r) {
  gutter(r, start - 1, cells != nullptr, row);
  if (!cells) return;
  for (std::uint32_t c = 0; c < blocks_.cmax; ++c) {
    cpc(source, cells->values[c], cells->styles[c], r, start + c, nullptr, false);
  }
}

// Copies one source cell into (r, col): its value, or `replacement` with
// shrink-to-fit alignment; then, when `changed`, the change fill and font.
void DetailRows::cpc(const SourceSheet& source, const CellValue& value, std::uint32_t xf,
                     std::uint32_t r, std::uint32_t col, const std::string* replacement,
                     bool changed) {
  const unsigned variant =
      (replacement ? CopyStyles::Shrink : 0u) | (changed ? CopyStyles::Changed : 0u);
  const xlsx::StyleId style = styles_.get(source.book, xf, variant);
  if (style != 0) tws_.set_style(r, col, style);
  if (replacement) {
    put_text(tws_, r, col, *replacement);
  } else if (value.kind == ValueKind::Text) {
    put_text(tws_, r, col, value.text);
  } else if (!value.empty()) {
    tws_.set_value(r, col, value);
  }
}

// The merged block and the row numbers in the gutter columns around it.
void DetailRows::muxr(const Step& step, std::uint32_t r) {
  const std::uint32_t s = blocks_.sidx3;
  const std::uint32_t cmax = blocks_.cmax;
  gutter(r, s - 1, step.decision != Decision::RightOnly, step.i);

  for (std::uint32_t c = 0; c < cmax; ++c) {
    const std::uint32_t col = s + c;
    if (step.decision == Decision::Pair) {
      const CellValue& a = left_cells_.values[c];
      const CellValue& b = right_cells_.values[c];
      if (values_equal(a, b)) {
        cpc(left_, a, left_cells_.styles[c], r, col, nullptr, false);
        continue;
      }
      mark_.clear();
      if (!a.empty()) append_cell_text(mark_, a);
      mark_ += chgmk;
      if (!b.empty()) append_cell_text(mark_, b);
      cpc(left_, a, left_cells_.styles[c], r, col, &mark_, true);
    } else {
      const bool left_side = step.decision == Decision::LeftOnly;
      const SourceSheet& source = left_side ? left_ : right_;
      const RowCells& cells = left_side ? left_cells_ : right_cells_;
      const CellValue& v = cells.values[c];
      if (v.empty()) {
        cpc(source, v, cells.styles[c], r, col, nullptr, true);
        continue;
      }
      mark_.clear();
      if (!left_side) mark_ += chgmk;
      append_cell_text(mark_, v);
      if (left_side) mark_ += chgmk;
      cpc(source, v, cells.styles[c], r, col, &mark_, true);
    }
  }
  gutter(r, s + cmax, step.decision != Decision::LeftOnly, step.j);
}

}  // namespace tabvane
