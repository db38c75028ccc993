// One data row of a detail sheet: the copied left and right source rows,
// the merged view with its change marks, the joined texts, the difference
// flag and the similarity of the two rows.
#include "report/detail_row.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <future>
#include <iterator>
#include <utility>

#include "engine/columns.h"
#include "engine/keys.h"
#include "report/change_runs.h"
#include "report/detail_sheet.h"
#include "report/formulas.h"
#include "report/texts.h"
#include "support/ahead_worker.h"
#include "support/constants.h"

namespace tabvane {

namespace {

constexpr std::uint32_t col_formula = 1;       // A: running number
constexpr std::uint32_t col_joined_left = 2;   // B
constexpr std::uint32_t col_joined_right = 3;  // C
constexpr std::uint32_t col_flag = 6;          // F
constexpr std::uint32_t col_ratio = 8;         // H

// Writes a text unless it is empty: an empty text is stored as no value.
void put_text(xlsx::SheetWriter& tws, std::uint32_t r, std::uint32_t col,
              const xlsx::HashedText& text) {
  if (!text.text().empty()) tws.set_text(r, col, text);
}

// Whether an unchanged copy of `a` writes the same cell as one of `b`: the
// same kind and the same value bits (texts the same characters).
bool same_written(const CellValue& a, const CellValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ValueKind::None:
      return true;
    case ValueKind::Text:
      return a.text == b.text;
    case ValueKind::Double:
      return std::bit_cast<std::uint64_t>(a.d) == std::bit_cast<std::uint64_t>(b.d);
    default:
      return a.i == b.i;
  }
}

}  // namespace

std::string similarity_text(const std::string& left_joined, const std::string& right_joined) {
  const double ratio =
      left_joined == right_joined ? 1.0 : similarity_ratio(left_joined, right_joined);
  return two_decimals(ratio);
}

StoredColumns::StoredColumns(const xlsx::Sheet& sheet, std::uint32_t cmax) {
  const std::int64_t rows = sheet.used_size().rows;
  rows_.resize(static_cast<std::size_t>(rows));
  cols_.resize(cmax);
  for (std::uint32_t c = 1; c <= cmax; ++c) cols_[c - 1] = static_cast<std::uint16_t>(c);
  row_first_ = cols_.size();
  // The walk goes by row, then column: a row's columns are appended as they
  // come and taken back when they turn out to be one stretch without a gap.
  std::int64_t current = 0;
  sheet.visit_cells([&](std::int64_t row, std::int32_t col) {
    if (row < 1 || row > rows || col < 1 || static_cast<std::uint32_t>(col) > cmax) return;
    if (row != current) {
      close_row(current);
      current = row;
    }
    cols_.push_back(static_cast<std::uint16_t>(col));
  });
  close_row(current);
  cols_.shrink_to_fit();
}

void StoredColumns::close_row(std::int64_t row) {
  if (row < 1) return;
  const std::size_t size = cols_.size() - row_first_;
  const std::uint16_t first_col = cols_[row_first_];
  Span& span = rows_[static_cast<std::size_t>(row - 1)];
  span.size = static_cast<std::uint32_t>(size);
  if (cols_.back() - first_col + 1u == size) {
    span.first = first_col - 1u;  // within the leading 1 .. cmax
    cols_.resize(row_first_);
  } else {
    span.first = row_first_;
    row_first_ = cols_.size();
  }
}

std::span<const std::uint16_t> StoredColumns::of_row(std::int64_t row) const {
  if (row < 1 || static_cast<std::size_t>(row) > rows_.size()) return {};
  const Span& span = rows_[static_cast<std::size_t>(row - 1)];
  return {cols_.data() + span.first, span.size};
}

std::optional<std::string_view> KeptKeys::take(std::int64_t row) {
  if (row < next_row_ || row > static_cast<std::int64_t>(keys_.size())) return std::nullopt;
  const auto k = static_cast<std::size_t>(row - 1);
  keys_.release_before(k, keep_);
  next_row_ = row + 1;
  if (keys_.trimmed(k)) return std::nullopt;
  return keys_[k];
}

DetailRows::DetailRows(xlsx::WorkbookWriter& out, xlsx::SheetWriter& tws, SourceSheet left,
                       SourceSheet right, std::uint32_t cmax, CopyStyles& styles, bool concurrent,
                       KeyLists* keys)
    : out_(out), tws_(tws), left_(left), right_(right), blocks_(cmax), styles_(styles) {
  compare_.resize(cmax);
  compare_before_.assign(std::size_t{cmax} + 2, 0);
  bool keys_are_joins = keys != nullptr;
  for (std::uint32_t c = 1; c <= cmax; ++c) {
    compare_[c - 1] = is_compare_column(c) ? 1 : 0;
    compare_before_[c + 1] = compare_before_[c] + compare_[c - 1];
    if (is_key_column(c) != (compare_[c - 1] != 0)) keys_are_joins = false;
  }
  // The right side's freed blocks are kept for the writer's large stores,
  // which take up about that many as the rows are written; the left side's
  // go back to the system, where more kept ones would only lie idle.
  if (keys_are_joins) {
    left_keys_ = KeptKeys(std::move(keys->left), false);
    right_keys_ = KeptKeys(std::move(keys->right), true);
  }
  if (concurrent) {
    // Loaded sheets do not change: both walks only read.
    std::future<void> right_side =
        std::async(std::launch::async, [&] { right_stored_ = StoredColumns(right.sheet, cmax); });
    left_stored_ = StoredColumns(left.sheet, cmax);
    right_side.get();
  } else {
    left_stored_ = StoredColumns(left.sheet, cmax);
    right_stored_ = StoredColumns(right.sheet, cmax);
  }
  xlsx::CellFormat top_left;
  top_left.alignment.horizontal = "left";
  top_left.alignment.vertical = "top";
  fxr_style_ = out_.style(top_left);
  xlsx::CellFormat grey;
  grey.fill = grey_fill();
  grey_style_ = out_.style(grey);
  change_fonts_ = styles_.change_fonts();
  init(row_);
}

void DetailRows::init(RowPlan& p) const {
  for (RowCells* cells : {&p.left, &p.right}) {
    cells->values.resize(blocks_.cmax);
    cells->styles.resize(blocks_.cmax);
    cells->texts.resize(blocks_.cmax);
  }
}

bool DetailRows::write(const Step& step, std::uint32_t r) {
  plan(step, row_);
  hash_texts(row_);
  return emit(row_, r);
}

std::int64_t DetailRows::write_all(std::span<const Step> steps, std::uint32_t first_row,
                                   bool concurrent) {
  std::int64_t flagged = 0;
  std::uint32_t r = first_row;
  // Each row writes its two joined texts, which are new texts unless the
  // rows repeat: the string table is sized for them once.
  out_.expect_texts(steps.size() * 2);
  if (!concurrent) {
    for (const Step& step : steps) flagged += write(step, r++) ? 1 : 0;
    left_keys_ = KeptKeys{};  // every row has taken its key
    right_keys_ = KeptKeys{};
    return flagged;
  }
  // Rows go in batches of about 4K cells a side, which the second thread
  // plans up to `ahead` batches before this one writes them. A small batch
  // is still in the caches when this thread reads it; handing one over
  // costs little now that the thread stays. At least 4 rows: the plans of
  // the widest sheets (16,384 columns, some 70 bytes a cell a side) take
  // some 9 MB a batch, and for those the planning runs one batch ahead.
  const std::size_t batch = std::clamp<std::size_t>(
      (std::size_t{1} << 12) / std::max<std::uint32_t>(blocks_.cmax, 1), 4, 512);
  const std::size_t ahead = batch >= 16 ? 4 : 2;
  std::vector<std::vector<RowPlan>> plans(ahead);
  for (auto& rows : plans) {
    rows.resize(batch);
    for (RowPlan& p : rows) init(p);
  }
  // Planning reads only the loaded source sheets and this object's tables,
  // which nothing changes while rows are written, and takes the key texts,
  // which only the planning thread touches. Batch k goes into plans[k % ahead].
  auto work_out = [this, steps, batch, ahead, &plans](std::size_t k) {
    const std::size_t first = k * batch;
    const std::size_t end = std::min(steps.size(), first + batch);
    std::vector<RowPlan>& rows = plans[k % ahead];
    for (std::size_t i = first; i < end; ++i) {
      plan(steps[i], rows[i - first]);
      hash_texts(rows[i - first]);
    }
  };
  const std::size_t batches = (steps.size() + batch - 1) / batch;
  // Declared after `plans`: when a write throws, the planner finishes the
  // batch it works on before the plans go.
  AheadWorker planner(batches, ahead, work_out);
  for (std::size_t k = 0; k < batches; ++k) {
    planner.wait_for(k);
    const std::vector<RowPlan>& rows = plans[k % ahead];
    const std::size_t first = k * batch;
    const std::size_t end = std::min(steps.size(), first + batch);
    for (std::size_t i = first; i < end; ++i) {
      // The next row's texts are looked for in the string table while this one is written.
      if (i + 1 < end) expect_texts(rows[i + 1 - first]);
      flagged += emit(rows[i - first], r++) ? 1 : 0;
    }
    planner.finished(k);
  }
  left_keys_ = KeptKeys{};  // every row has taken its key
  right_keys_ = KeptKeys{};
  return flagged;
}

void DetailRows::plan(const Step& step, RowPlan& p) {
  p.step = step;
  const bool has_left = step.decision != Decision::RightOnly;
  const bool has_right = step.decision != Decision::LeftOnly;
  p.left_joined.clear();
  p.right_joined.clear();
  if (has_left) {
    load(left_, left_stored_, step.i, p.left);
    if (!take_joined(left_keys_, step.i, p.left, p.left_joined)) {
      p.left_joined = joined_text(p.left);
    }
  }
  if (has_right) {
    load(right_, right_stored_, step.j, p.right);
    if (!take_joined(right_keys_, step.j, p.right, p.right_joined)) {
      p.right_joined = joined_text(p.right);
    }
  }
  // A one-sided row always differs: a text never equals a cell without value.
  p.flagged = !(has_left && has_right) || p.left_joined != p.right_joined;
  p.ratio.clear();
  if (has_left && has_right) p.ratio = similarity_text(p.left_joined, p.right_joined);
  plan_merge(p);
}

// The texts of a planned row with their hashes, so that the writing thread
// need not hash them.
void DetailRows::hash_texts(RowPlan& p) const {
  const bool has_left = p.step.decision != Decision::RightOnly;
  const bool has_right = p.step.decision != Decision::LeftOnly;
  for (RowCells* cells : {has_left ? &p.left : nullptr, has_right ? &p.right : nullptr}) {
    if (cells == nullptr) continue;
    for (const std::uint16_t c : cells->stored) {
      const CellValue& v = cells->values[c - 1u];
      if (v.kind == ValueKind::Text) cells->texts[c - 1u] = xlsx::HashedText(v.text);
    }
  }
  p.left_text = xlsx::HashedText(p.left_joined);
  p.right_text = xlsx::HashedText(p.right_joined);
  p.ratio_text = xlsx::HashedText(p.ratio);
  p.mark_texts.clear();
  std::uint32_t begin = 0;
  for (const std::uint32_t end : p.mark_ends) {
    p.mark_texts.emplace_back(std::string_view(p.marks).substr(begin, end - begin));
    begin = end;
  }
}

// Tells the writer of the texts of a row written soon that are least likely
// to be at hand: the joined text, the cell texts of the row's first block
// (the others are mostly copies) and the marks.
void DetailRows::expect_texts(const RowPlan& p) {
  const bool has_left = p.step.decision != Decision::RightOnly;
  const RowCells& cells = has_left ? p.left : p.right;
  tws_.expect_text(has_left ? p.left_text : p.right_text);
  for (const std::uint16_t c : cells.stored) {
    if (cells.values[c - 1u].kind == ValueKind::Text) tws_.expect_text(cells.texts[c - 1u]);
  }
  for (const xlsx::HashedText& text : p.mark_texts) tws_.expect_text(text);
}

bool DetailRows::emit(const RowPlan& p, std::uint32_t r) {
  const bool has_left = p.step.decision != Decision::RightOnly;
  const bool has_right = p.step.decision != Decision::LeftOnly;
  const Formula ordinal = running_number(r);
  tws_.set_formula(r, col_formula, ordinal.text, ordinal.value);
  put_text(tws_, r, col_joined_left, p.left_text);
  put_text(tws_, r, col_joined_right, p.right_text);
  fxr(r, p.flagged);
  if (p.flagged) tws_.set_value(r, col_flag, CellValue::of_text("x"));
  if (has_left && has_right) tws_.set_text(r, col_ratio, p.ratio_text);
  if (listener_ != nullptr)
    listener_->row_written(tws_, r, p.left_joined, p.right_joined, p.flagged);
  cpr(left_, has_left ? &p.left : nullptr, p.step.i, blocks_.sidx1, r);
  cpr(right_, has_right ? &p.right : nullptr, p.step.j, blocks_.sidx2, r,
      has_left ? &p.left : nullptr);
  muxr(p, r);
  return p.flagged;
}

// Reads the stored cells of source row `row`: values and xf indexes; the
// cells read for the previous row are emptied first.
void DetailRows::load(const SourceSheet& source, const StoredColumns& columns, std::int64_t row,
                      RowCells& cells) const {
  for (const std::uint16_t c : cells.stored) {
    cells.values[c - 1] = CellValue{};
    cells.styles[c - 1] = 0;
  }
  cells.stored = columns.of_row(row);
  if (cells.stored.empty()) return;
  // The row's stored cells up to cmax are the columns of `stored`.
  const std::size_t cmax = cells.values.size();
  source.sheet.visit_row(row, [&](std::int32_t c, const CellValue& v, std::uint32_t style) {
    if (c < 1 || static_cast<std::size_t>(c) > cmax) return;
    cells.values[static_cast<std::size_t>(c) - 1] = v;
    cells.styles[static_cast<std::size_t>(c) - 1] = style;
  });
}

// The joined text of a row: the cell texts of its compare columns, one space
// for each empty cell.
std::string DetailRows::joined_text(const RowCells& cells) const {
  std::string joined;
  std::uint32_t next = 1;  // the first column not yet joined
  for (const std::uint16_t c : cells.stored) {
    if (!compare_[c - 1] || cells.values[c - 1].empty()) continue;
    joined.append(compare_before_[c] - compare_before_[next], ' ');
    append_cell_text(joined, cells.values[c - 1]);
    next = c + 1u;
  }
  joined.append(compare_before_[blocks_.cmax + 1] - compare_before_[next], ' ');
  return joined;
}

// The joined text of `row` from its key: where the key columns are the
// compare columns, the key is the join up to the row's last compare value,
// unless the trim took characters of that value.
bool DetailRows::take_joined(KeptKeys& side, std::int64_t row, const RowCells& cells,
                             std::string& joined) const {
  const std::optional<std::string_view> key = side.take(row);
  if (!key) return false;
  joined.assign(*key);
  std::uint32_t next = 1;  // the first column after the last compare value
  for (auto c = cells.stored.rbegin(); c != cells.stored.rend(); ++c) {
    if (compare_[*c - 1u] && !cells.values[*c - 1u].empty()) {
      next = *c + 1u;
      break;
    }
  }
  joined.append(compare_before_[blocks_.cmax + 1] - compare_before_[next], ' ');
  return true;
}

// The merged block's columns and mark texts. A Pair visits the columns
// stored on either side (where neither stores a cell, both are empty and
// without format, so the unmarked copy writes nothing); a changed cell reads
// "old ⇒ new". A one-sided row visits its stored columns and marks every one
// with a value; the others between them are changed blanks.
void DetailRows::plan_merge(RowPlan& p) const {
  p.columns.clear();
  p.marked.clear();
  p.marks.clear();
  p.mark_ends.clear();
  p.runs.clear();
  p.run_ends.clear();
  auto add_mark = [&](const CellValue* before, const CellValue* after) {
    const std::size_t start = p.marks.size();
    if (before && !before->empty()) append_cell_text(p.marks, *before);
    const std::size_t mark = p.marks.size();
    p.marks += chgmk;
    const std::size_t after_start = p.marks.size();
    if (after && !after->empty()) append_cell_text(p.marks, *after);
    p.mark_ends.push_back(static_cast<std::uint32_t>(p.marks.size()));
    // A Pair's cell with both texts shows which characters changed.
    if (change_fonts_.removed != 0 && mark > start && p.marks.size() > after_start) {
      const std::string_view marks(p.marks);
      change_runs(marks.substr(start, mark - start), marks.substr(after_start), change_fonts_,
                  p.runs);
    }
    p.run_ends.push_back(static_cast<std::uint32_t>(p.runs.size()));
  };
  if (p.step.decision == Decision::Pair) {
    std::set_union(p.left.stored.begin(), p.left.stored.end(), p.right.stored.begin(),
                   p.right.stored.end(), std::back_inserter(p.columns));
    for (const std::uint16_t column : p.columns) {
      const CellValue& a = p.left.values[column - 1u];
      const CellValue& b = p.right.values[column - 1u];
      const bool changed = !values_equal(a, b);
      p.marked.push_back(changed ? 1 : 0);
      if (changed) add_mark(&a, &b);
    }
    return;
  }
  const bool left_side = p.step.decision == Decision::LeftOnly;
  const RowCells& cells = left_side ? p.left : p.right;
  for (const std::uint16_t column : cells.stored) {
    const CellValue& v = cells.values[column - 1u];
    p.columns.push_back(column);
    p.marked.push_back(v.empty() ? 0 : 1);
    if (!v.empty()) add_mark(left_side ? &v : nullptr, left_side ? nullptr : &v);
  }
}

// Left/top alignment on the cells the reviewers fill in (A, D, E, F, G).
// Where F stays without its flag, D to G are one run of styled blank cells.
void DetailRows::fxr(std::uint32_t r, bool flagged) {
  tws_.set_style(r, col_formula, fxr_style_);
  if (!flagged) {
    tws_.set_style_run(r, 4, 7, fxr_style_);
    return;
  }
  tws_.set_style_run(r, 4, col_flag - 1, fxr_style_);
  for (std::uint32_t col = col_flag; col <= 7; ++col) tws_.set_style(r, col, fxr_style_);
}

// The gutter cell (r, col): grey, with the source row number when the row has that side.
void DetailRows::gutter(std::uint32_t r, std::uint32_t col, bool present, std::int64_t row) {
  tws_.set_style(r, col, grey_style_);
  if (present) tws_.set_value(r, col, CellValue::of_int(row));
}

// Writes the source row number into the gutter column before the block at
// `start` and copies the row's cells into the block; `cells` is null when
// the row lacks this side, which leaves the block blank. For the right block
// of a Pair, `twin` is the left row: a stretch of cells that would be written
// as the left block's are (same value, same format) is copied from there.
void DetailRows::cpr(const SourceSheet& source, const RowCells* cells, std::int64_t row,
                     std::uint32_t start, std::uint32_t r, const RowCells* twin) {
  gutter(r, start - 1, cells != nullptr, row);
  if (!cells) return;
  const bool left_block = start == blocks_.sidx1;
  if (left_block) {
    left_styles_.resize(blocks_.cmax);
    left_rows_.resize(blocks_.cmax);
  }
  std::uint32_t copy_from = 0;  // the first column of the stretch, or 0
  std::uint32_t copy_to = 0;    // its last
  auto copy_stretch = [&] {
    if (copy_from == 0) return;
    tws_.copy_cells(r, blocks_.sidx1 + copy_from - 1, blocks_.sidx1 + copy_to - 1,
                    start + copy_from - 1);
    copy_from = 0;
  };
  // A cell that is not stored is empty and has no format: its copy writes nothing.
  for (const std::uint16_t c : cells->stored) {
    const CellValue& value = cells->values[c - 1u];
    const std::uint32_t xf = cells->styles[c - 1u];
    if (left_block) {
      left_styles_[c - 1u] =
          cpc(source, value, xf, r, start + c - 1u, std::nullopt, false, &cells->texts[c - 1u]);
      left_rows_[c - 1u] = r;
      continue;
    }
    if (twin != nullptr) {
      // Formats are made in the order the cells are met, copied or not.
      const xlsx::StyleId style = styles_.get(source.book, xf, 0);
      if (left_rows_[c - 1u] == r && style == left_styles_[c - 1u] &&
          same_written(value, twin->values[c - 1u])) {
        if (copy_from == 0 || c != copy_to + 1) {
          copy_stretch();
          copy_from = c;
        }
        copy_to = c;
        continue;
      }
      copy_stretch();
    }
    cpc(source, value, xf, r, start + c - 1u, std::nullopt, false, &cells->texts[c - 1u]);
  }
  copy_stretch();
}

// Copies one source cell into (r, col): its value, or `replacement` with
// shrink-to-fit alignment (in `runs` when given); then, when `changed`, the
// change fill and font. `text` is the text written without runs, hashed:
// the replacement, or the value's text.
xlsx::StyleId DetailRows::cpc(const SourceSheet& source, const CellValue& value, std::uint32_t xf,
                              std::uint32_t r, std::uint32_t col,
                              std::optional<std::string_view> replacement, bool changed,
                              const xlsx::HashedText* text, std::span<const xlsx::TextRun> runs) {
  const unsigned variant =
      (replacement ? CopyStyles::Shrink : 0u) | (changed ? CopyStyles::Changed : 0u);
  const xlsx::StyleId style = styles_.get(source.book, xf, variant);
  if (style != 0) tws_.set_style(r, col, style);
  if (replacement && !runs.empty()) {
    tws_.set_rich_text(r, col, *replacement, runs);
  } else if (replacement || value.kind == ValueKind::Text) {
    put_text(tws_, r, col, *text);
  } else if (!value.empty()) {
    tws_.set_value(r, col, value);
  }
  return style;
}

// The merged block and the row numbers in the gutter columns around it.
void DetailRows::muxr(const RowPlan& p, std::uint32_t r) {
  const std::uint32_t s = blocks_.sidx3;
  const Decision decision = p.step.decision;
  gutter(r, s - 1, decision != Decision::RightOnly, p.step.i);
  const bool pair = decision == Decision::Pair;
  // A Pair's cells copy the left cell's format; a one-sided row's, its side's.
  const SourceSheet& source = decision == Decision::RightOnly ? right_ : left_;
  const RowCells& cells = decision == Decision::RightOnly ? p.right : p.left;
  // A one-sided row's columns that it does not store all get the same
  // format, written as runs between the stored ones. The format is made
  // when first needed, as for a stored cell: the order formats are made in
  // is the order of their numbers.
  std::uint32_t next = 1;                   // the first column not yet written
  auto fill_gap = [&](std::uint32_t end) {  // columns next .. end - 1
    if (!pair && next < end) {
      tws_.set_style_run(r, s + next - 1, s + end - 2,
                         styles_.get(source.book, 0, CopyStyles::Changed));
    }
  };
  // A Pair's unmarked cells are the cells written into the left block: a
  // stretch of them is copied from there, without looking up its formats
  // and texts again.
  std::uint32_t copy_from = 0;  // the first column of the stretch, or 0
  std::uint32_t copy_to = 0;    // its last
  auto copy_stretch = [&] {
    if (copy_from == 0) return;
    const std::uint32_t left = blocks_.sidx1 - 1;  // the left block's column 0
    tws_.copy_cells(r, left + copy_from, left + copy_to, s - 1 + copy_from);
    copy_from = 0;
  };
  std::size_t mark = 0;
  for (std::size_t k = 0; k < p.columns.size(); ++k) {
    const std::uint16_t column = p.columns[k];
    if (pair && !p.marked[k]) {
      if (copy_from == 0) copy_from = column;
      copy_to = column;
      continue;
    }
    copy_stretch();
    fill_gap(column);
    next = column + 1u;
    const std::uint32_t c = column - 1u;
    std::optional<std::string_view> text;
    const xlsx::HashedText* hashed = &cells.texts[c];
    std::span<const xlsx::TextRun> runs;
    if (p.marked[k]) {
      hashed = &p.mark_texts[mark];
      const std::uint32_t begin = mark == 0 ? 0 : p.mark_ends[mark - 1];
      text = std::string_view(p.marks).substr(begin, p.mark_ends[mark] - begin);
      const std::uint32_t first_run = mark == 0 ? 0 : p.run_ends[mark - 1];
      runs =
          std::span<const xlsx::TextRun>(p.runs).subspan(first_run, p.run_ends[mark] - first_run);
      ++mark;
    }
    // A Pair's unmarked cell is an unchanged copy; every cell of a one-sided row is changed.
    cpc(source, cells.values[c], cells.styles[c], r, s + c, text, !pair || text.has_value(), hashed,
        runs);
  }
  copy_stretch();
  fill_gap(blocks_.cmax + 1);
  gutter(r, s + blocks_.cmax, decision != Decision::LeftOnly, p.step.j);
}

}  // namespace tabvane
