// The comparison run: loads both workbooks, builds the summary sheet and one
// detail sheet per pair of the pair list, saves, and returns the driver result.
#include "report/run.h"

#include <chrono>
#include <exception>
#include <future>
#include <new>
#include <optional>
#include <stop_token>

#include "engine/columns.h"
#include "engine/pairs.h"
#include "report/detail_sheet.h"
#include "report/format_plan.h"
#include "report/run_io.h"
#include "report/summary_omissions.h"
#include "report/summary_sheet.h"
#include "report/texts.h"
#include "support/ascii.h"
#include "support/constants.h"
#include "support/dlog.h"
#include "support/path_text.h"

namespace tabvane {

namespace {

const std::string load_failed = "e: 指定されたファイルを開けませんでした";
const std::string save_failed = "e: 指定されたファイルに保存できませんでした";
const std::string too_large = "e: シートが大きすぎて比較できませんでした";
const std::string sheet_missing = "e: " + std::string(sheet_missing_text);

const std::string not_enough_memory = "not enough memory to compare this pair";

// Why `failure` ended what it ended: its message, or for an allocation that
// failed, `memory_text`.
std::string failure_text(const std::exception& failure, const std::string& memory_text) {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return memory_text;
  return failure.what();
}

// Loads one workbook; logs, notes why and returns null when it cannot be loaded.
std::unique_ptr<xlsx::Workbook> load_logged(const RunIo& io, const std::string& fname,
                                            const char* side, RunReport& report) {
  try {
    return io.load(utf8_path(fname));
  } catch (const std::exception& e) {
    dlog("e, 指定されたファイル（" + fname + "）が開けませんでした");
    dlog("e, " + cannot_read_text(e));
    report.error_detail = std::string("cannot read the ") + side + " workbook " + fname + ": " +
                          failure_text(e, "not enough memory to read it");
    return nullptr;
  }
}

// A pair's sheets as the run looks them up: the left one first, the right
// one only when the left one did not fail. Each is a sheet, null (no sheet of
// that title) or the failure to load it.
struct PairSheets {
  const xlsx::Sheet* ws1 = nullptr;
  const xlsx::Sheet* ws2 = nullptr;
  std::exception_ptr left_error;
  std::exception_ptr right_error;
};

// Looks up one pair's sheets, loading them; may run on any thread, and logs
// nothing. The right sheet loads on another thread beside the left one, but
// tentatively: it counts only once the left one is found not to have failed,
// and is taken back otherwise, so that each workbook ends up as if its
// sheets had been looked up one after the other. That is exact because each
// workbook still loads in pair order and nothing else loads from the right
// workbook while its tentative look-up is open: the look-up of the next pair
// starts only after this one returned, and building a detail sheet loads
// nothing. So the tentative load meets the budgets and the cache a
// sequential one would meet. When the left one fails, the right load stops
// where it is; a right sheet that was read whole is remembered by its
// workbook, so a later pair that names it does not read it again.
PairSheets look_up(const xlsx::Workbook& wb1, const xlsx::Workbook& wb2, const shdataclass& pair) {
  std::stop_source left_failed;  // the right look-up will be dropped: it may stop
  std::future<std::unique_ptr<xlsx::TentativeSheet>> right =
      std::async([&] { return wb2.find_sheet_tentatively(pair.sh2, left_failed.get_token()); });
  PairSheets sheets;
  try {
    sheets.ws1 = wb1.find_sheet(pair.sh1);
  } catch (...) {
    sheets.left_error = std::current_exception();
    left_failed.request_stop();
  }
  // The right look-up is kept, or dropped (taken back), before this returns.
  try {
    const std::unique_ptr<xlsx::TentativeSheet> tentative = right.get();
    if (!sheets.left_error) sheets.ws2 = tentative->keep();
  } catch (...) {
    if (!sheets.left_error) sheets.right_error = std::current_exception();
  }
  return sheets;
}

// Hands each detail row written to a PairCarry, which writes its marks.
class CarryRows final : public RowListener {
 public:
  explicit CarryRows(PairCarry& carry) : carry_(carry) {}
  void row_written(xlsx::SheetWriter& tws, std::uint32_t r, std::string_view left_joined,
                   std::string_view right_joined, bool flagged) override {
    carry_.row_written(tws, r, left_joined, right_joined, flagged);
  }

 private:
  PairCarry& carry_;
};

// One pair of the run with what it reads.
struct PairContext {
  std::size_t k;
  const shdataclass& pair;
  const xlsx::Workbook& wb1;
  const xlsx::Workbook& wb2;
  const std::string& fname1;
  const std::string& fname2;
  PairMatcher* matcher;  // null: no marks are carried
};

enum class PairEnd { Written, Missing, TooLarge, Failed };

// Logs why the pair got no detail sheet and notes it in the report.
void skip_pair(const PairContext& p, const std::string& problem, RunReport& report) {
  const std::string title = detail_sheet_title(p.k);
  dlog("e, " + title + " (" + p.pair.sh1 + ", " + p.pair.sh2 +
       ") を比較しませんでした: " + problem);
  report.skipped.push_back({title, p.pair.sh1, p.pair.sh2, problem, false});
}

// "the left workbook has no sheet "name"", naming a title of the workbook
// that differs from `name` in letter case only, which is easily taken for it.
std::string no_sheet_text(const char* side, const xlsx::Workbook& wb, const std::string& name) {
  std::string text = std::string("the ") + side + " workbook has no sheet \"" + name + "\"";
  const std::string folded = ascii_lower(name);
  for (std::size_t i = 0; i < wb.sheet_count(); ++i) {
    const std::string& title = wb.sheet_title(i);
    if (ascii_lower(title) == folded) {
      text += ", but it has \"";
      text += title;
      text += "\" (letter case counts)";
      return text;
    }
  }
  return text;
}

// What a listed sheet that is no worksheet is, for a skip reason; null for None.
const char* listed_kind_text(xlsx::ListedSheetKind kind) {
  switch (kind) {
    case xlsx::ListedSheetKind::None:
      return nullptr;
    case xlsx::ListedSheetKind::ChartSheet:
      return "is a chart sheet, not a worksheet";
    case xlsx::ListedSheetKind::DialogSheet:
      return "is a dialog sheet, not a worksheet";
    case xlsx::ListedSheetKind::MacroSheet:
      return "is a macro sheet, not a worksheet";
    case xlsx::ListedSheetKind::WithoutPart:
      return "is listed without a sheet part (an empty relationship id), not a worksheet";
    case xlsx::ListedSheetKind::Other:
      break;
  }
  return "is not a worksheet";
}

// Why a side found no worksheet titled `name`: what the workbook lists
// under that title instead, or that it has no sheet so titled.
std::string missing_text(const char* side, const xlsx::Workbook& wb, const std::string& name) {
  if (const char* what = listed_kind_text(wb.other_sheet_kind(name)))
    return std::string("the ") + side + " workbook's \"" + name + "\" " + what;
  return no_sheet_text(side, wb, name);
}

// Why a pair whose sheet `name` on `side` failed to load was skipped.
std::string load_failure_text(const char* side, const std::string& name,
                              const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return not_enough_memory;
  } catch (const std::exception& e) {
    return std::string("the ") + side + " workbook's sheet \"" + name +
           "\" cannot be read: " + e.what();
  } catch (...) {
    return std::string("the ") + side + " workbook's sheet \"" + name + "\" cannot be read";
  }
}

// The pair's outcome with its detail rows counted by kind.
PairOutcome outcome_of(const PairContext& p, const DetailPlan& plan, std::int64_t flagged,
                       bool columns_parsed) {
  PairOutcome outcome;
  outcome.sheet = detail_sheet_title(p.k);
  outcome.left_name = p.pair.sh1;
  outcome.right_name = p.pair.sh2;
  outcome.left_rows = plan.rmax1;
  outcome.right_rows = plan.rmax2;
  outcome.flagged_rows = flagged;
  std::int64_t paired = 0;
  for (const Step& step : plan.steps) {
    if (step.decision == Decision::Pair) ++paired;
    if (step.decision == Decision::LeftOnly) ++outcome.left_only_rows;
    if (step.decision == Decision::RightOnly) ++outcome.right_only_rows;
  }
  // A row with one side only always carries the flag; the other flagged rows are pairs.
  outcome.changed_rows = flagged - outcome.left_only_rows - outcome.right_only_rows;
  outcome.unchanged_rows = paired - outcome.changed_rows;
  outcome.columns_unparsed = !columns_parsed;
  outcome.column_text = p.pair.col;
  return outcome;
}

// Logs what the look-up of the pair's sheets found and builds the pair's
// detail sheet. `sheet_added` is set once the detail sheet is in `out`, so
// that a caller catching a failure knows to drop it.
PairEnd compare_pair(const PairContext& p, const PairSheets& sheets, xlsx::WorkbookWriter& out,
                     CopyStyles& styles, bool& sheet_added, RunReport& report) {
  const std::string title = detail_sheet_title(p.k);
  if (sheets.left_error) {
    skip_pair(p, load_failure_text("left", p.pair.sh1, sheets.left_error), report);
    return PairEnd::Failed;
  }
  const xlsx::Sheet* ws1 = sheets.ws1;
  if (ws1) dlog("-, " + p.pair.sh1 + ", find ok");
  if (sheets.right_error) {
    skip_pair(p, load_failure_text("right", p.pair.sh2, sheets.right_error), report);
    return PairEnd::Failed;
  }
  const xlsx::Sheet* ws2 = sheets.ws2;
  if (ws2) dlog("-, " + p.pair.sh2 + ", find ok");
  if (!ws1 || !ws2) {
    dlog(sheet_missing);
    std::string reason;
    if (!ws1) reason = missing_text("left", p.wb1, p.pair.sh1);
    if (!ws2) reason += (reason.empty() ? "" : " and ") + missing_text("right", p.wb2, p.pair.sh2);
    report.skipped.push_back({title, p.pair.sh1, p.pair.sh2, reason, true});
    return PairEnd::Missing;
  }
  const bool columns_parsed = set_column_selection(p.pair.col);
  const double threshold = threshold_value(p.pair.thr);
  DetailPlan plan = plan_detail_sheet(*ws1, *ws2, threshold);
  if (const std::string problem = plan.bounds_problem(); !problem.empty()) {
    skip_pair(p, problem, report);
    return PairEnd::TooLarge;
  }
  xlsx::SheetWriter& tws = out.add_sheet(title);
  sheet_added = true;
  std::optional<PairCarry> carry;
  std::optional<CarryRows> carry_rows;
  if (p.matcher != nullptr) {
    carry.emplace(p.matcher->next(p.pair.sh1, p.pair.sh2));
    carry_rows.emplace(*carry);
  }
  std::int64_t flagged = 0;
  try {
    flagged = write_detail_sheet(out, tws, plan, {p.wb1, *ws1}, {p.wb2, *ws2}, p.fname1, p.fname2,
                                 p.pair.sh1, p.pair.sh2, threshold, styles,
                                 carry_rows ? &*carry_rows : nullptr);
  } catch (...) {
    // The pair is not compared after all: a later pair of its names takes its counterpart.
    if (carry) p.matcher->give_back(carry->previous());
    throw;
  }
  PairOutcome outcome = outcome_of(p, plan, flagged, columns_parsed);
  outcome.open_rows = flagged;
  if (carry) {
    if (carry->previous() != nullptr) outcome.carried_sheet = carry->previous()->sheet;
    outcome.carried_rows = carry->carried_rows();
    outcome.uncarried_rows = carry->uncarried_rows();
    outcome.checked1_rows = carry->checked1();
    outcome.checked2_rows = carry->checked2();
    outcome.open_rows = carry->open_rows();
  }
  report.pairs.push_back(std::move(outcome));
  return PairEnd::Written;
}

}  // namespace

std::string unread_columns_text(const PairOutcome& pair) {
  return "the column text \"" + pair.column_text +
         "\" could not be read; every column was compared";
}

std::string cannot_read_text(const std::exception& failure) {
  return "cannot read: " + failure_text(failure, "not enough memory to read this workbook");
}

RunIo xlsx_run_io() {
  return {[](const std::filesystem::path& path) { return xlsx::load_workbook(path); },
          [] { return xlsx::new_workbook(); }, false, false, nullptr};
}

bool set_column_selection(const std::string& col) {
  auto [key_text, compare_text] = split_by_slash(col);
  diffstr = std::move(key_text);
  diffstr3 = std::move(compare_text);
  bool parsed = false;
  try {
    ColumnSet keys = parse_column_spec(diffstr);
    ColumnSet compares = parse_column_spec(diffstr3);
    diffcols = std::move(keys);
    diffcols2 = std::move(compares);
    parsed = true;
  } catch (const ColumnSpecError&) {
    dlog("e, invalid target columns string, " + diffstr);
    diffstr.clear();
    diffstr3.clear();
    diffcols = {};
    diffcols2 = {};
  }
  diffstr2 = "target_columns=\"" + col + "\"";
  return parsed;
}

RunReport tabvane_run_with(const RunIo& io, const std::string& sname, const std::string& fname1,
                           const std::string& fname2, const RunProgress& progress) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point stm = Clock::now();
  RunReport report;
  dlog("-, " + fname1 + ", " + fname2);

  std::unique_ptr<xlsx::WorkbookWriter> out = io.create();
  xlsx::SheetWriter& summary = out->add_sheet(std::string(toolname));
  FormatPlan summary_formats;
  write_summary_top(summary, summary_formats, fname1, fname2);
  std::uint32_t idx = summary_header_row + 1;

  const std::unique_ptr<xlsx::Workbook> wb1 = load_logged(io, fname1, "left", report);
  if (!wb1) {
    report.result = load_failed;
    return report;
  }
  const std::unique_ptr<xlsx::Workbook> wb2 = load_logged(io, fname2, "right", report);
  if (!wb2) {
    report.result = load_failed;
    return report;
  }

  std::optional<PairMatcher> matcher;
  if (io.carry != nullptr) {
    matcher.emplace(*io.carry);
    report.carried_from = io.carry->path;
  }

  CopyStyles styles(*out);
  styles.set_plain_changes(io.plain_changes);
  const std::size_t total = shdata.size();
  if (progress) progress(0, total);
  bool too_large_skipped = false;
  // The next pair's sheets load on another thread while this pair's detail
  // sheet is built. Each workbook still loads its sheets in the order of the
  // pairs (which decides what its budgets refuse), and what a look-up found
  // is logged when its pair comes.
  const auto look_up_pair = [&](std::size_t k) { return look_up(*wb1, *wb2, shdata[k]); };
  std::future<PairSheets> next;
  for (std::size_t k = 0; k < total; ++k) {
    const PairContext pair{k, shdata[k], *wb1, *wb2, fname1, fname2, matcher ? &*matcher : nullptr};
    const PairSheets sheets = k == 0 ? look_up_pair(k) : next.get();
    if (k + 1 < total) next = std::async(look_up_pair, k + 1);
    const std::int64_t tno_before = tno;
    bool sheet_added = false;
    try {
      const PairEnd end = compare_pair(pair, sheets, *out, styles, sheet_added, report);
      if (end == PairEnd::Written) {
        // A new detail sheet leaves D and E empty below its headers, for the
        // reviewers, but for the marks carried from a previous result.
        const PairOutcome& done = report.pairs.back();
        write_summary_row(summary, summary_formats, idx, k, pair.pair,
                          FlagCounts{done.flagged_rows, done.checked1_rows, done.checked2_rows});
        ++idx;
      }
      too_large_skipped = too_large_skipped || end == PairEnd::TooLarge;
    } catch (const std::exception& e) {
      // The pair's sheet goes, and with it the table numbers it took, so the
      // later tables are numbered as if this pair had been skipped up front.
      // What the pair allocated is freed by now, so running out of memory
      // ends this pair only.
      if (sheet_added) out->remove_last_sheet();
      tno = tno_before;
      skip_pair(pair, failure_text(e, not_enough_memory), report);
    }
    if (progress) progress(k + 1, total);
  }
  if (report.pairs.empty() && too_large_skipped) {
    report.result = too_large;
    return report;
  }

  const std::uint32_t tidx2 = idx;
  const std::uint32_t footer_row = write_summary_table_and_notes(summary, summary_formats, tidx2);
  const double seconds = std::chrono::duration<double>(Clock::now() - stm).count();
  write_summary_footer(summary, summary_formats, footer_row, seconds);
  if (matcher) {
    for (const PreviousPair* unmatched : matcher->unmatched()) {
      report.unmatched_previous.push_back({unmatched->sheet, unmatched->left_name,
                                           unmatched->right_name, unmatched->marked_rows()});
    }
  }
  // One row left empty below the footer line, and one between what follows.
  const std::uint32_t omitted_end =
      write_summary_omissions(summary, summary_formats, footer_row + 2, report);
  write_summary_carry(summary, summary_formats,
                      omitted_end == footer_row + 2 ? omitted_end : omitted_end + 1, report);
  summary_formats.flush(*out, summary);

  // The save line names the file written: sname, known before the save, or
  // the numbered name that save_new takes, known only after the move.
  const std::string saving = "-, " + sname + " に保存しました";
  if (!io.save_new) dlog(saving);
  std::filesystem::path saved = utf8_path(sname);
  try {
    out->set_creator(std::string(toolname));
    if (io.save_new) {
      saved = out->save_new(saved);
    } else {
      out->save(saved);
    }
  } catch (const std::exception& e) {
    if (io.save_new) dlog(saving);
    dlog("e, 指定されたファイル（" + sname + "）に保存できませんでした");
    report.error_detail = e.what();
    report.result = save_failed;
    return report;
  }
  if (io.save_new) dlog("-, " + path_utf8(saved) + " に保存しました");
  report.saved = saved;
  report.result = sname;
  return report;
}

RunReport tabvane_run(const std::string& sname, const std::string& fname1,
                      const std::string& fname2, const RunProgress& progress) {
  return tabvane_run_with(xlsx_run_io(), sname, fname1, fname2, progress);
}

std::string tabvane(const std::string& sname, const std::string& fname1,
                    const std::string& fname2) {
  return tabvane_run(sname, fname1, fname2).result;
}

}  // namespace tabvane
