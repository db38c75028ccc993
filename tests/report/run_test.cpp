// The comparison run: summary sheet, pair handling, driver results and log lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <tuple>

#include "engine/columns.h"
#include "engine/pairs.h"
#include "fakes.h"
#include "log_capture.h"
#include "report/detail_sheet.h"
#include "report/formats.h"
#include "report/run_io.h"
#include "report/texts.h"
#include "support/constants.h"
#include "support/sheet_grid.h"
#include "xlsx/read/zip_archive.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {
namespace {

using testing::FakeBook;
using testing::In;
using testing::LogCapture;
using testing::RecCell;
using testing::Recording;
using testing::RecSheet;
using testing::RecWorkbookWriter;

using Strings = std::vector<std::string>;

struct RunFixture : ::testing::Test {
  LogCapture log;
  std::map<std::string, std::function<void(FakeBook&)>> books;  // path -> how to fill it
  Strings loaded;                                               // paths in load order
  std::shared_ptr<Recording> rec;

  void SetUp() override {
    tno = 0;
    shdata.clear();
    books["a.xlsx"] = [](FakeBook& b) {
      b.add("Sheet1").row(1, {In("k"), In(1)});
      b.add("Sheet2").row(1, {In("m")});
    };
    books["b.xlsx"] = [](FakeBook& b) {
      auto& s = b.add("Sheet1");
      s.row(1, {In("k"), In(2)});
      s.row(2, {In("new")});
      b.add("Sheet2").row(1, {In("m")});
    };
  }
  void TearDown() override { shdata.clear(); }

  RunIo io() {
    RunIo io;
    io.load = [this](const std::filesystem::path& path) -> std::unique_ptr<xlsx::Workbook> {
      loaded.push_back(path.string());
      auto it = books.find(path.string());
      if (it == books.end()) throw xlsx::ReadError("no such file");
      auto book = std::make_unique<FakeBook>();
      it->second(*book);
      return book;
    };
    io.create = [this] {
      rec = std::make_shared<Recording>();
      return std::make_unique<RecWorkbookWriter>(rec);
    };
    return io;
  }
  RunReport run(const std::string& sname = "out/result.xlsx") {
    return tabvane_run_with(io(), sname, "a.xlsx", "b.xlsx");
  }
  const RecSheet& summary() const { return rec->sheet("tabvane"); }
  Strings titles() const {
    Strings out;
    for (const auto& s : rec->sheets) out.push_back(s->title);
    return out;
  }
};

TEST_F(RunFixture, OnePairGivesSummaryAndOneDetailSheet) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(report.result, "out/result.xlsx");
  ASSERT_TRUE(rec->saved);
  EXPECT_EQ(rec->saved->string(), "out/result.xlsx");
  EXPECT_EQ(rec->creator, "tabvane");
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh00"}));
  ASSERT_EQ(report.pairs.size(), 1u);
  const PairOutcome& p = report.pairs[0];
  EXPECT_EQ(std::tie(p.sheet, p.left_name, p.right_name),
            std::make_tuple("sh00", "Sheet1", "Sheet1"));
  EXPECT_EQ(p.left_rows, 1);
  EXPECT_EQ(p.right_rows, 2);
  EXPECT_EQ(p.flagged_rows, 3);  // no key in common: LeftOnly(1), RightOnly(1), RightOnly(2)
  EXPECT_EQ(std::tie(p.changed_rows, p.left_only_rows, p.right_only_rows, p.unchanged_rows),
            std::make_tuple(0, 1, 2, 0));
  EXPECT_EQ(report.saved, "out/result.xlsx");

  const RecSheet& s = summary();
  EXPECT_EQ(s.text(22, 3), "sh00");
  EXPECT_EQ(s.locations.at({22, 3}), "'sh00'!A1");
  EXPECT_EQ(s.text(22, 4), "Sheet1");
  EXPECT_EQ(s.text(22, 5), "Sheet1");
  EXPECT_EQ(s.text(22, 6), "1.00 / ");
  const std::map<std::uint32_t, std::string> formulas = {
      {7, "=IF(H22 <> 0, \"あり\", \"なし\")"},
      {8, "=COUNTIF('sh00'!F:F, \"x\")"},
      {10, "=IF(SUMPRODUCT(('sh00'!F:F=\"x\")*('sh00'!D:D<>\"\"))=H22, \"OK\", \"NG\")"},
      {11, "=IF(SUMPRODUCT(('sh00'!F:F=\"x\")*('sh00'!E:E<>\"\"))=H22, \"OK\", \"NG\")"}};
  for (const auto& [col, formula] : formulas) {
    ASSERT_NE(s.cell(22, col), nullptr);
    EXPECT_EQ(s.cell(22, col)->kind, RecCell::Kind::Formula);
    EXPECT_EQ(s.cell(22, col)->text, formula);
  }
  // Their cached values: three flagged rows, none with a reviewer's mark yet.
  EXPECT_EQ(s.cell(22, 7)->cached_text, "あり");
  EXPECT_EQ(std::tie(s.cell(22, 8)->value_kind, s.cell(22, 8)->i),
            std::make_tuple(ValueKind::Integer, std::int64_t{3}));
  EXPECT_EQ(s.cell(22, 10)->cached_text, "NG");
  EXPECT_EQ(s.cell(22, 11)->cached_text, "NG");
  EXPECT_FALSE(s.has_value(22, 9));

  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_EQ(s.tables[0].display_name, "t_table3");
  EXPECT_EQ(s.tables[0].style_name, "s_table4");
  EXPECT_EQ(std::tie(s.tables[0].first_row, s.tables[0].first_col, s.tables[0].last_row,
                     s.tables[0].last_col),
            std::make_tuple(21u, 3u, 22u, 11u));
  xlsx::Border box;
  box.left = box.right = box.top = box.bottom = thin_side();
  for (std::uint32_t row : {21u, 22u}) {
    for (std::uint32_t col = 3; col <= 11; ++col)
      EXPECT_EQ(rec->format(s, row, col).border, box) << row << "," << col;
  }
  EXPECT_EQ(rec->format(s, 23, 3).border, xlsx::Border{});
  xlsx::CellFormat link = xlsx::hyperlink_format();
  link.border = box;
  EXPECT_EQ(rec->format(s, 22, 3), link);

  EXPECT_EQ(s.text(24, 2), "詳細は各シートを参照ください");
  EXPECT_EQ(s.text(26, 2), "＜補足・注意事項＞");
  EXPECT_EQ(s.text(34, 2),
            "　・オブジェクト、メモ、コメント、セル結合、行・列の幅などは非対応です");
  const std::string footer = s.text(36, 2);
  EXPECT_EQ(footer.rfind("Created by tabvane v.1.02 on ", 0), 0u) << footer;
  EXPECT_NE(footer.find(". It took 0:00:"), std::string::npos) << footer;
  EXPECT_EQ(footer.substr(footer.size() - 8), " second.");
  EXPECT_EQ(s.urls.at({36, 2}), std::string(home_url()));
  EXPECT_EQ(rec->format(s, 36, 2), xlsx::hyperlink_format());
  EXPECT_EQ(s.cells.rbegin()->first.first, 36u);

  EXPECT_EQ(log.messages(),
            (Strings{"-, a.xlsx, b.xlsx", "-, Sheet1, find ok", "-, Sheet1, find ok",
                     "-, start(Sheet1)", "-, out/result.xlsx に保存しました"}));
}

TEST_F(RunFixture, UpperPartOfTheSummary) {
  const RunReport report = tabvane_run_with(io(), "r.xlsx", "a.xlsx", "b.xlsx");
  const RecSheet& s = summary();
  EXPECT_EQ(s.text(1, 1), "エクセルシートの比較・差分結果報告書");
  EXPECT_EQ(rec->format(s, 1, 1).font, sized_font(22, true));
  EXPECT_EQ(s.text(2, 10), "check1");
  EXPECT_EQ(s.text(2, 11), "check2");
  EXPECT_EQ(s.text(2, 12), "review");
  xlsx::CellFormat label = rec->format(s, 2, 11);
  EXPECT_EQ(label.border.left, (xlsx::BorderSide{"thin", xlsx::Color::none()}));
  EXPECT_EQ(label.border.right, thin_side());
  EXPECT_EQ(label.border.top, thin_side());
  EXPECT_EQ(label.border.bottom, thin_side());
  EXPECT_EQ(label.alignment.horizontal, "center");
  EXPECT_EQ(label.alignment.vertical, "center");
  const xlsx::Border upper = rec->format(s, 3, 12).border;
  EXPECT_EQ(upper.top, thin_side());
  EXPECT_EQ(upper.bottom, xlsx::BorderSide{});
  const xlsx::Border lower = rec->format(s, 4, 10).border;
  EXPECT_EQ(lower.bottom, thin_side());
  EXPECT_EQ(lower.top, xlsx::BorderSide{});
  EXPECT_EQ(lower.left, thin_side());
  EXPECT_FALSE(s.has_value(3, 10));
  EXPECT_EQ(s.text(5, 3), "ファイル名(L)  a.xlsx");
  EXPECT_EQ(s.text(6, 3), "ファイル名(R)  b.xlsx");
  EXPECT_EQ(
      s.text(11, 3),
      "1. 差分を確認する：詳細シートで、Ｆ列に \"x\" のある行の ＤＥＧ列 に必要事項を記入する");
  EXPECT_EQ(s.text(19, 2), "比較結果、および その結果の目視確認結果を下表に記します");
  const Strings headers = {"シート名", "L",    "R",      "比較方法", "差分",
                           "差分行数", "備考", "check1", "check2"};
  for (std::uint32_t k = 0; k < 9; ++k) EXPECT_EQ(s.text(21, 3 + k), headers[k]);
  for (auto [col, width] : {std::pair{1u, 3.0}, {2u, 3.0}, {4u, 15.0}, {5u, 15.0}, {9u, 30.0}}) {
    EXPECT_EQ(s.widths.at(col), width) << col;
  }
  EXPECT_EQ(s.widths.size(), 5u);
  for (std::uint32_t row : {7u, 9u, 15u, 16u, 17u, 18u, 20u}) {
    for (std::uint32_t col = 1; col <= 12; ++col)
      EXPECT_EQ(s.cell(row, col), nullptr) << row << "," << col;
  }
  // No pair compared: no table, the notes from row 23 and the footer in row 35.
  EXPECT_EQ(report.result, "r.xlsx");
  EXPECT_TRUE(s.tables.empty());
  EXPECT_EQ(s.text(23, 2), "詳細は各シートを参照ください");
  EXPECT_NE(s.text(35, 2), "<none>");
  EXPECT_EQ(tno, 2);
}

TEST_F(RunFixture, MissingSheetSkipsThePairAndKeepsLaterNumbers) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""},
            {"Sheet2", "Nope", "1.00", ""},
            {"Sheet2", "Sheet2", "0.80", ""}};
  const RunReport report = run();
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh00", "sh02"}));
  EXPECT_EQ(summary().text(22, 3), "sh00");
  EXPECT_EQ(summary().text(23, 3), "sh02");
  EXPECT_EQ(summary().text(23, 6), "0.80 / ");
  EXPECT_EQ(summary().cell(23, 8)->text, "=COUNTIF('sh02'!F:F, \"x\")");
  EXPECT_NE(summary().text(37, 2), "<none>");
  EXPECT_EQ(rec->sheet("sh02").tables.at(0).display_name, "t_table3");
  EXPECT_EQ(summary().tables.at(0).display_name, "t_table5");
  ASSERT_EQ(report.skipped.size(), 1u);
  const SkippedPair& skipped = report.skipped[0];
  EXPECT_EQ(std::tie(skipped.sheet, skipped.left_name, skipped.right_name, skipped.reason),
            std::make_tuple("sh01", "Sheet2", "Nope", "the right workbook has no sheet \"Nope\""));
  EXPECT_TRUE(skipped.sheet_missing);
  EXPECT_EQ(report.pairs.size(), 2u);
  EXPECT_EQ(log.messages(), (Strings{"-, a.xlsx, b.xlsx", "-, Sheet1, find ok",
                                     "-, Sheet1, find ok", "-, start(Sheet1)", "-, Sheet2, find ok",
                                     "e: 指定されたシートが存在しませんでした",
                                     "-, Sheet2, find ok", "-, Sheet2, find ok", "-, start(Sheet2)",
                                     "-, out/result.xlsx に保存しました"}));
}

TEST_F(RunFixture, APairNamingASheetThatIsNoWorksheetSaysWhatItIs) {
  books["a.xlsx"] = [](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k")});
    b.list_other("Code", xlsx::ListedSheetKind::WithoutPart);
    b.list_other("Chart1", xlsx::ListedSheetKind::ChartSheet);
    b.list_other("Odd", xlsx::ListedSheetKind::Other);
  };
  books["b.xlsx"] = [](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k")});
    b.list_other("Dialog1", xlsx::ListedSheetKind::DialogSheet);
    b.list_other("Macro1", xlsx::ListedSheetKind::MacroSheet);
  };
  shdata = {{"Code", "Sheet1", "1.00", ""},   {"Sheet1", "Dialog1", "1.00", ""},
            {"Chart1", "Macro1", "1.00", ""}, {"Odd", "Nope", "1.00", ""},
            {"Nope", "Sheet1", "1.00", ""},   {"Sheet1", "Sheet1", "1.00", ""}};
  const RunReport report = run();
  const std::string missing = "指定されたシートが存在しませんでした";
  const Strings want = {
      "the left workbook's \"Code\" is listed without a sheet part (an empty relationship id), "
      "not a worksheet",
      "the right workbook's \"Dialog1\" is a dialog sheet, not a worksheet",
      "the left workbook's \"Chart1\" is a chart sheet, not a worksheet and the right "
      "workbook's \"Macro1\" is a macro sheet, not a worksheet",
      "the left workbook's \"Odd\" is not a worksheet and the right workbook has no sheet "
      "\"Nope\"",
      "the left workbook has no sheet \"Nope\"",
  };
  Strings reasons;
  for (const SkippedPair& s : report.skipped) reasons.push_back(s.reason);
  EXPECT_EQ(reasons, want);
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh05"}));
  // The log keeps its one line per skipped pair.
  const Strings logged = log.messages();
  EXPECT_EQ(std::count(logged.begin(), logged.end(), "e: " + missing), 5);
}

TEST_F(RunFixture, UnloadableLeftWorkbookStopsBeforeTheRight) {
  books.erase("a.xlsx");
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(report.result, "e: 指定されたファイルを開けませんでした");
  EXPECT_EQ(loaded, (Strings{"a.xlsx"}));
  EXPECT_FALSE(rec->saved);
  EXPECT_EQ(log.messages(),
            (Strings{"-, a.xlsx, b.xlsx", "e, 指定されたファイル（a.xlsx）が開けませんでした",
                     "e, cannot read: no such file"}));
  EXPECT_EQ(report.error_detail, "cannot read the left workbook a.xlsx: no such file");
}

TEST_F(RunFixture, UnloadableRightWorkbook) {
  books.erase("b.xlsx");
  const RunReport report = run();
  EXPECT_EQ(report.result, "e: 指定されたファイルを開けませんでした");
  EXPECT_FALSE(rec->saved);
  EXPECT_TRUE(report.saved.empty());
  const Strings messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "e, 指定されたファイル（b.xlsx）が開けませんでした");
  EXPECT_EQ(messages.back(), "e, cannot read: no such file");
  EXPECT_EQ(report.error_detail, "cannot read the right workbook b.xlsx: no such file");
}

TEST_F(RunFixture, FailedSaveIsReportedAfterTheSaveLine) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  RunIo failing = io();
  auto create = failing.create;
  failing.create = [&, create] {
    auto writer = create();
    rec->fail_save = true;
    return writer;
  };
  const RunReport report = tabvane_run_with(failing, "/no/such/dir/r.xlsx", "a.xlsx", "b.xlsx");
  EXPECT_EQ(report.result, "e: 指定されたファイルに保存できませんでした");
  const Strings messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "-, /no/such/dir/r.xlsx に保存しました");
  EXPECT_EQ(messages.back(), "e, 指定されたファイル（/no/such/dir/r.xlsx）に保存できませんでした");
}

TEST_F(RunFixture, TwoRunsInOneProcessContinueTheTableNumbers) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  run();
  EXPECT_EQ(rec->sheet("sh00").tables.at(0).display_name, "t_table1");
  EXPECT_EQ(summary().tables.at(0).style_name, "s_table4");
  run();
  EXPECT_EQ(rec->sheet("sh00").tables.at(0).display_name, "t_table5");
  EXPECT_EQ(rec->sheet("sh00").tables.at(0).style_name, "s_table6");
  EXPECT_EQ(summary().tables.at(0).display_name, "t_table7");
  EXPECT_EQ(summary().tables.at(0).style_name, "s_table8");
}

TEST_F(RunFixture, UnparsableColumnTextMakesEveryColumnKeyAndCompareColumn) {
  // A pair that parses first leaves a compare list behind; the bad text must not reuse it.
  shdata = {{"Sheet1", "Sheet1", "1.00", "A/A"}, {"Sheet1", "Sheet1", "1.00", "A/B/C"}};
  const RunReport report = run();
  EXPECT_EQ(diffstr, "");
  EXPECT_EQ(diffstr3, "");
  EXPECT_EQ(diffstr2, "target_columns=\"A/B/C\"");
  const Strings messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(), "e, invalid target columns string, A"),
            messages.end());
  ASSERT_EQ(report.pairs.size(), 2u);
  EXPECT_EQ(report.pairs[0].flagged_rows, 1);  // only the new row: A alone is compared
  EXPECT_EQ(report.pairs[1].flagged_rows, 3);  // every column: the rows no longer pair
  EXPECT_FALSE(report.pairs[0].columns_unparsed);
  EXPECT_TRUE(report.pairs[1].columns_unparsed);
  EXPECT_EQ(summary().text(23, 6), "1.00 / A/B/C");
  const std::string info = rec->sheet("sh01").text(1, 18);
  EXPECT_NE(info.find("target_columns=\"A/B/C\"."), std::string::npos) << info;
}

TEST_F(RunFixture, FormulaLikeNamesAndTextsAreWrittenAsTexts) {
  books["a.xlsx"] = [](FakeBook& b) { b.add("=HYPERLINK(\"x\")").row(1, {In("=1+1")}); };
  books["b.xlsx"] = [](FakeBook& b) { b.add("=HYPERLINK(\"x\")").row(1, {In("=1+1")}); };
  shdata = {{"=HYPERLINK(\"x\")", "=HYPERLINK(\"x\")", "1.00", ""}};
  run();
  for (std::uint32_t col : {4u, 5u}) {
    EXPECT_EQ(summary().cell(22, col)->kind, RecCell::Kind::Value);
    EXPECT_EQ(summary().text(22, col), "=HYPERLINK(\"x\")");
  }
  EXPECT_EQ(rec->sheet("sh00").text(5, 15), "=1+1");
}

TEST_F(RunFixture, TooWidePairIsSkippedWithAReason) {
  books["a.xlsx"] = [](FakeBook& b) {
    b.add("Wide").force_size({1, 5456});
    b.add("Sheet1").row(1, {In("k")});
  };
  shdata = {{"Wide", "Sheet1", "1.00", ""}};
  const RunReport alone = run();
  EXPECT_EQ(alone.result, "e: シートが大きすぎて比較できませんでした");
  EXPECT_FALSE(rec->saved);
  const Strings messages = log.messages();
  EXPECT_EQ(messages.back(),
            "e, sh00 (Wide, Sheet1) を比較しませんでした: 詳細シートの列数 16385 が上限 16384 "
            "を超えます");

  shdata = {{"Wide", "Sheet1", "1.00", ""}, {"Sheet1", "Sheet1", "1.00", ""}};
  const RunReport both = run();
  EXPECT_EQ(both.result, "out/result.xlsx");
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh01"}));
  ASSERT_EQ(both.skipped.size(), 1u);
  EXPECT_EQ(both.skipped[0].sheet, "sh00");
}

TEST_F(RunFixture, TooLongPairIsSkipped) {
  books["a.xlsx"] = [](FakeBook& b) { b.add("Long").force_size({1048573, 1}); };
  books["b.xlsx"] = [](FakeBook& b) { b.add("Long"); };
  shdata = {{"Long", "Long", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(report.result, "e: シートが大きすぎて比較できませんでした");
  EXPECT_EQ(log.messages().back(),
            "e, sh00 (Long, Long) を比較しませんでした: 詳細シートの行数 1048577 が上限 1048576 "
            "を超えます");
}

TEST_F(RunFixture, FailingPairsAreSkippedAndTheOthersSaved) {
  // Three ways a pair can fail: its left sheet does not load, its right sheet
  // does not load, or a failure while its detail sheet is being written.
  books["a.xlsx"] = [](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(1)});
    b.add("Sheet2").row(1, {In("m")});
    b.add("Bad").row(1, {In("m")});
    auto& late = b.add("Late");
    late.row(1, {In("m")});
    late.fail_formats("no xf");
    b.fail_load("Bad");
  };
  books["b.xlsx"] = [](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(2)});
    b.add("Sheet2").row(1, {In("m")});
    b.add("Late").row(1, {In("m")});
    b.add("Gone");
    b.fail_load("Gone");
  };
  shdata = {{"Bad", "Sheet2", "1.00", ""},
            {"Sheet1", "Sheet1", "1.00", ""},
            {"Late", "Late", "1.00", ""},
            {"Sheet2", "Gone", "1.00", ""},
            {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(report.result, "out/result.xlsx");
  EXPECT_TRUE(rec->saved);
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh01", "sh04"}));
  ASSERT_EQ(report.skipped.size(), 3u);
  EXPECT_EQ(report.skipped[0].reason,
            "the left workbook's sheet \"Bad\" cannot be read: xl/worksheets/Bad.xml: broken");
  EXPECT_EQ(report.skipped[1].reason, "no xf");
  EXPECT_EQ(report.skipped[2].reason,
            "the right workbook's sheet \"Gone\" cannot be read: xl/worksheets/Gone.xml: broken");
  for (const SkippedPair& pair : report.skipped) EXPECT_FALSE(pair.sheet_missing);
  const Strings messages = log.messages();
  EXPECT_NE(std::find(messages.begin(), messages.end(),
                      "e, sh02 (Late, Late) を比較しませんでした: no xf"),
            messages.end());
  // The failed pair's sheet took no table numbers: the tables go on as if
  // it had been skipped up front.
  ASSERT_EQ(rec->sheet("sh01").tables.size(), 1u);
  EXPECT_EQ(rec->sheet("sh01").tables[0].display_name, "t_table1");
  EXPECT_EQ(rec->sheet("sh04").tables[0].display_name, "t_table3");
  EXPECT_EQ(summary().text(22, 3), "sh01");
  EXPECT_EQ(summary().text(23, 3), "sh04");
}

TEST_F(RunFixture, TheNextPairsSheetsLoadWhileADetailSheetIsBuilt) {
  // Building the first pair's detail sheet waits until the second pair's
  // left sheet is being looked up, which happens only when the look-up runs
  // beside the build.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    bool next_looked_up = false;
    bool waited = false;
    bool met = false;
  };
  auto meeting = std::make_shared<Meeting>();
  books["a.xlsx"] = [meeting](FakeBook& b) {
    auto& first = b.add("Sheet1");
    first.row(1, {In("k"), In(1)});
    first.on_value([meeting] {
      std::unique_lock<std::mutex> lock(meeting->mutex);
      if (meeting->waited) return;
      meeting->waited = true;
      meeting->met = meeting->changed.wait_for(lock, std::chrono::seconds(5),
                                               [&] { return meeting->next_looked_up; });
    });
    b.add("Sheet2").row(1, {In("m")});
    b.on_find([meeting](const std::string& title) {
      if (title != "Sheet2") return;
      const std::lock_guard<std::mutex> lock(meeting->mutex);
      meeting->next_looked_up = true;
      meeting->changed.notify_all();
    });
  };
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}, {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = run();
  EXPECT_TRUE(meeting->met);
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh00", "sh01"}));
  EXPECT_EQ(report.pairs.size(), 2u);
  EXPECT_EQ(log.messages(),
            (Strings{"-, a.xlsx, b.xlsx", "-, Sheet1, find ok", "-, Sheet1, find ok",
                     "-, start(Sheet1)", "-, Sheet2, find ok", "-, Sheet2, find ok",
                     "-, start(Sheet2)", "-, out/result.xlsx に保存しました"}));
}

// Runs pairs whose left or right sheet fails or is missing and checks that
// each workbook is asked for its sheets in the order of the pairs, the right
// one only when the pair's left sheet did not fail, and that the failures
// keep their place in the log. With `at_once`, the right workbook looks each
// pair's right sheet up at once (beside the left one), and only those look-ups
// whose left sheet did not fail may count.
void check_pair_order_and_failures(RunFixture& f, bool at_once) {
  auto asked = std::make_shared<std::map<std::string, Strings>>();
  auto asking = std::make_shared<std::mutex>();
  const auto record = [asked, asking](const std::string& side) {
    return [asked, asking, side](const std::string& title) {
      const std::lock_guard<std::mutex> lock(*asking);
      (*asked)[side].push_back(title);
    };
  };
  const auto settle = [asked, asking](const std::string& title, bool kept) {
    const std::lock_guard<std::mutex> lock(*asking);
    (*asked)[kept ? "kept" : "dropped"].push_back(title);
  };
  f.books["a.xlsx"] = [record](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(1)});
    b.add("Sheet2").row(1, {In("m")});
    b.add("Bad");
    b.fail_load("Bad");
    b.on_find(record("left"));
  };
  f.books["b.xlsx"] = [record, settle, at_once](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(2)});
    b.add("Sheet2").row(1, {In("m")});
    b.add("Gone");
    b.fail_load("Gone");
    b.on_find(record("right"));
    if (at_once) b.look_up_tentatively_at_once(settle);
  };
  shdata = {{"Bad", "Gone", "1.00", ""},
            {"Sheet1", "Sheet1", "1.00", ""},
            {"Sheet2", "Gone", "1.00", ""},
            {"Nope", "Sheet2", "1.00", ""},
            {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = f.run();
  const Strings counted = {"Sheet1", "Gone", "Sheet2", "Sheet2"};
  EXPECT_EQ((*asked)["left"], (Strings{"Bad", "Sheet1", "Sheet2", "Nope", "Sheet2"}));
  if (at_once) {
    EXPECT_EQ((*asked)["right"], (Strings{"Gone", "Sheet1", "Gone", "Sheet2", "Sheet2"}));
    EXPECT_EQ((*asked)["kept"], counted);
    EXPECT_EQ((*asked)["dropped"], (Strings{"Gone"}));
  } else {
    EXPECT_EQ((*asked)["right"], counted);
  }
  EXPECT_EQ(report.result, "out/result.xlsx");
  EXPECT_EQ(f.titles(), (Strings{"tabvane", "sh01", "sh04"}));
  EXPECT_EQ(f.rec->sheet("sh01").tables.at(0).display_name, "t_table1");
  EXPECT_EQ(f.rec->sheet("sh04").tables.at(0).display_name, "t_table3");
  EXPECT_EQ(f.summary().tables.at(0).display_name, "t_table5");
  ASSERT_EQ(report.skipped.size(), 3u);
  EXPECT_EQ(report.skipped[0].reason,
            "the left workbook's sheet \"Bad\" cannot be read: xl/worksheets/Bad.xml: broken");
  EXPECT_EQ(report.skipped[1].reason,
            "the right workbook's sheet \"Gone\" cannot be read: xl/worksheets/Gone.xml: broken");
  EXPECT_EQ(report.skipped[2].reason, "the left workbook has no sheet \"Nope\"");
  EXPECT_EQ(
      f.log.messages(),
      (Strings{"-, a.xlsx, b.xlsx",
               "e, sh00 (Bad, Gone) を比較しませんでした: the left workbook's sheet \"Bad\" cannot "
               "be read: xl/worksheets/Bad.xml: broken",
               "-, Sheet1, find ok", "-, Sheet1, find ok", "-, start(Sheet1)", "-, Sheet2, find ok",
               "e, sh02 (Sheet2, Gone) を比較しませんでした: the right workbook's sheet \"Gone\" "
               "cannot be read: xl/worksheets/Gone.xml: broken",
               "-, Sheet2, find ok", "e: 指定されたシートが存在しませんでした",
               "-, Sheet2, find ok", "-, Sheet2, find ok", "-, start(Sheet2)",
               "-, out/result.xlsx に保存しました"}));
}

TEST_F(RunFixture, SheetsLoadInPairOrderAndFailuresKeepTheirPlaceInTheLog) {
  check_pair_order_and_failures(*this, false);
}

TEST_F(RunFixture, RightSheetsLookedUpAtOnceCountOnlyWhenTheLeftDidNotFail) {
  check_pair_order_and_failures(*this, true);
}

TEST_F(RunFixture, APairsRightSheetLoadsBesideItsLeftOne) {
  // Each left look-up waits until its pair's right look-up has begun, which
  // happens only when the two run side by side: for the first pair and for
  // the one looked up while a detail sheet is built.
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    Strings right_begun;
    Strings met;
  };
  auto meeting = std::make_shared<Meeting>();
  books["a.xlsx"] = [meeting](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(1)});
    b.add("Sheet2").row(1, {In("m")});
    b.on_find([meeting](const std::string& title) {
      std::unique_lock<std::mutex> lock(meeting->mutex);
      const bool met = meeting->changed.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::count(meeting->right_begun.begin(), meeting->right_begun.end(), title) > 0;
      });
      if (met) meeting->met.push_back(title);
    });
  };
  books["b.xlsx"] = [meeting](FakeBook& b) {
    b.add("Sheet1").row(1, {In("k"), In(2)});
    b.add("Sheet2").row(1, {In("m")});
    b.on_find([meeting](const std::string& title) {
      const std::lock_guard<std::mutex> lock(meeting->mutex);
      meeting->right_begun.push_back(title);
      meeting->changed.notify_all();
    });
    b.look_up_tentatively_at_once([](const std::string&, bool) {});
  };
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}, {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(meeting->met, (Strings{"Sheet1", "Sheet2"}));
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh00", "sh01"}));
  EXPECT_EQ(log.messages(),
            (Strings{"-, a.xlsx, b.xlsx", "-, Sheet1, find ok", "-, Sheet1, find ok",
                     "-, start(Sheet1)", "-, Sheet2, find ok", "-, Sheet2, find ok",
                     "-, start(Sheet2)", "-, out/result.xlsx に保存しました"}));
}

// Everything a run wrote into its result, as text, but the time in the footer.
std::string written(const Recording& rec) {
  std::string out;
  for (const auto& sheet : rec.sheets) {
    out += "[" + sheet->title + "]\n";
    for (const auto& [at, cell] : sheet->cells) {
      if (cell.text.rfind("Created by", 0) == 0) continue;
      out += std::to_string(at.first) + "," + std::to_string(at.second) + " " +
             std::to_string(static_cast<int>(cell.kind)) + " " + cell.text + " " +
             std::to_string(cell.i) + " " + std::to_string(cell.d) + " " +
             std::to_string(cell.style) + "\n";
    }
    for (const auto& table : sheet->tables) out += table.display_name + "\n";
  }
  return out;
}

TEST_F(RunFixture, LookingUpAtOnceWritesWhatLookingUpInTurnWrites) {
  // The same pairs (written, missing on the right, failing on the right) run
  // with the right sheets looked up in turn and at once.
  std::map<bool, std::string> results;
  std::map<bool, Strings> logs;
  for (const bool at_once : {false, true}) {
    tno = 0;
    books["b.xlsx"] = [at_once](FakeBook& b) {
      auto& s = b.add("Sheet1");
      s.row(1, {In("k"), In(2)});
      s.row(2, {In("new")});
      b.add("Sheet2").row(1, {In("m")});
      b.add("Gone");
      b.fail_load("Gone");
      if (at_once) b.look_up_tentatively_at_once([](const std::string&, bool) {});
    };
    shdata = {{"Sheet1", "Sheet1", "1.00", ""},
              {"Sheet2", "Nope", "1.00", ""},
              {"Sheet2", "Gone", "1.00", ""},
              {"Sheet2", "Sheet2", "0.50", ""}};
    const RunReport report = run();
    EXPECT_EQ(report.result, "out/result.xlsx");
    results[at_once] = written(*rec);
    logs[at_once] = log.messages();
  }
  EXPECT_EQ(results[true], results[false]);
  EXPECT_NE(results[false].find("[sh03]"), std::string::npos);
  // The log holds both runs: the second run's half equals the first.
  const Strings& both = logs[true];
  ASSERT_EQ(both.size(), 2 * logs[false].size());
  EXPECT_EQ(Strings(both.begin() + static_cast<std::ptrdiff_t>(logs[false].size()), both.end()),
            logs[false]);
  EXPECT_NE(std::find(both.begin(), both.end(), "e: 指定されたシートが存在しませんでした"),
            both.end());
}

// Saves a workbook of sheets {title, rows}, each row a text key and a number.
void save_book(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, int>>& sheets) {
  auto book = xlsx::new_workbook();
  for (const auto& [title, rows] : sheets) {
    xlsx::SheetWriter& sheet = book->add_sheet(title);
    for (std::uint32_t r = 1; r <= static_cast<std::uint32_t>(rows); ++r) {
      const std::string key = std::to_string(r) + "k";
      sheet.set_value(r, 1, CellValue::of_text(key));
      sheet.set_value(r, 2, CellValue::of_int(r));
    }
  }
  book->save(path);
}

TEST_F(RunFixture, ARightSheetLoadedBesideAFailedLeftOneCostsItsWorkbookNothing) {
  // Real workbooks with small cell budgets. Wide is over the left workbook's
  // budget per sheet, so the first pair fails on the left; its right sheet
  // R1 then does not count, R2 fits the right workbook, and R1 after R2 does not.
  const std::string left = (log.dir() / "left.xlsx").string();
  const std::string right = (log.dir() / "right.xlsx").string();
  save_book(left, {{"Wide", 50}, {"L", 10}});
  save_book(right, {{"R1", 50}, {"R2", 50}});
  RunIo io = this->io();
  io.load = [&](const std::filesystem::path& path) {
    const bool is_left = path.string() == left;
    const xlsx::read_detail::CellBudget cells{is_left ? 60u : 1000u, is_left ? 1000u : 150u, 0};
    return xlsx::read_detail::open_workbook(std::make_unique<xlsx::read_detail::ZipArchive>(path),
                                            cells);
  };
  shdata = {{"Wide", "R1", "1.00", ""}, {"L", "R2", "1.00", ""}, {"L", "R1", "1.00", ""}};
  const RunReport report = tabvane_run_with(io, "out/result.xlsx", left, right);
  EXPECT_EQ(report.result, "out/result.xlsx");
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh01"}));
  ASSERT_EQ(report.pairs.size(), 1u);
  EXPECT_EQ(report.pairs[0].right_rows, 50);
  ASSERT_EQ(report.skipped.size(), 2u);
  EXPECT_NE(report.skipped[0].reason.find("more than 60 cells in one sheet"), std::string::npos)
      << report.skipped[0].reason;
  EXPECT_EQ(report.skipped[1].sheet, "sh02");
  EXPECT_NE(report.skipped[1].reason.find("more than 150 cells in the workbook"), std::string::npos)
      << report.skipped[1].reason;
}

TEST_F(RunFixture, ProgressCountsEveryPair) {
  // 0 once both workbooks are loaded, then one call per pair, skipped or not.
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}, {"Nope", "Sheet2", "1.00", ""}};
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  tabvane_run_with(io(), "r.xlsx", "a.xlsx", "b.xlsx",
                   [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
  EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {2, 2}}));

  // A workbook that cannot be loaded ends the run before any progress.
  books.erase("b.xlsx");
  calls.clear();
  tabvane_run_with(io(), "r.xlsx", "a.xlsx", "b.xlsx",
                   [&](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
  EXPECT_TRUE(calls.empty());
}

TEST_F(RunFixture, SkippedPairsNameTheSideThatLacksTheSheet) {
  shdata = {{"Nope", "Sheet1", "1.00", ""},
            {"Sheet1", "Nope", "1.00", ""},
            {"A", "B", "1.00", ""},
            {"sheet1", "Sheet1", "1.00", ""}};
  const RunReport report = run();
  const Strings reasons = {
      "the left workbook has no sheet \"Nope\"", "the right workbook has no sheet \"Nope\"",
      "the left workbook has no sheet \"A\" and the right workbook has no sheet \"B\"",
      "the left workbook has no sheet \"sheet1\", but it has \"Sheet1\" (letter case counts)"};
  ASSERT_EQ(report.skipped.size(), reasons.size());
  for (std::size_t k = 0; k < reasons.size(); ++k) {
    EXPECT_EQ(report.skipped[k].sheet, detail_sheet_title(k));
    EXPECT_EQ(report.skipped[k].reason, reasons[k]);
    EXPECT_TRUE(report.skipped[k].sheet_missing);
  }
  // The log keeps the one specified line per skipped pair.
  const Strings messages = log.messages();
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "e: 指定されたシートが存在しませんでした"),
            4);
}

// The cells the summary sheet holds below row `row`, as "B39=text" lines.
Strings cells_below(const RecSheet& sheet, std::uint32_t row) {
  Strings out;
  for (const auto& [at, cell] : sheet.cells) {
    if (at.first > row && cell.kind != RecCell::Kind::None)
      out.push_back(column_letters(at.second) + std::to_string(at.first) + "=" + cell.text);
  }
  return out;
}

TEST_F(RunFixture, SkippedPairsAndUnreadColumnTextsAreListedBelowTheFooter) {
  shdata = {{"Sheet1", "Sheet1", "1.00", "ZZZ/!!"},
            {"Sheet2", "Nope", "1.00", ""},
            {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = run();
  const RecSheet& s = summary();
  // The fixed layout stays where it is: two summary rows,
  // the footer in B37, the column text as typed in F22.
  EXPECT_EQ(s.text(22, 6), "1.00 / ZZZ/!!");
  EXPECT_EQ(s.text(23, 3), "sh02");
  EXPECT_EQ(s.text(37, 2).rfind("Created by tabvane v.", 0), 0u) << s.text(37, 2);
  EXPECT_EQ(
      cells_below(s, 37),
      (Strings{"B39=Not compared: 1 sheet pair (no detail sheet, no row in the table above)",
               "C40=sh01 (Sheet2 / Nope): the right workbook has no sheet \"Nope\"",
               "B42=Column text not applied: every column was compared for these sheet pairs",
               "C43=sh00 (Sheet1 / Sheet1): the column text \"ZZZ/!!\" could not be read; every "
               "column was compared"}));
  for (std::uint32_t row : {39u, 42u}) {
    const xlsx::Font font = rec->format(s, row, 2).font;
    EXPECT_TRUE(font.bold) << row;
    EXPECT_EQ(font.name, "Calibri") << row;  // the default font's face, not the application's
  }
  EXPECT_FALSE(rec->format(s, 40, 3).font.bold);
  ASSERT_EQ(report.pairs.size(), 2u);
  EXPECT_TRUE(report.pairs[0].columns_unparsed);
  EXPECT_EQ(report.pairs[0].column_text, "ZZZ/!!");

  // A run that compared every pair as asked writes nothing below the footer.
  shdata = {{"Sheet1", "Sheet1", "1.00", "A"}};
  run();
  EXPECT_EQ(summary().text(36, 2).rfind("Created by", 0), 0u);
  EXPECT_EQ(cells_below(summary(), 36), Strings{});
}

TEST_F(RunFixture, RunningOutOfMemoryInAPairSkipsThatPairOnly) {
  books["a.xlsx"] = [](FakeBook& b) {
    auto& big = b.add("Big");
    big.row(1, {In("k")});
    big.on_value([] { throw std::bad_alloc(); });  // building its keys runs out of memory
    b.add("Sheet1").row(1, {In("k"), In(1)});
  };
  books["b.xlsx"] = [](FakeBook& b) {
    b.add("Big").row(1, {In("k")});
    b.add("Heavy").row(1, {In("k")});
    b.add("Sheet1").row(1, {In("k"), In(1)});
    b.on_find([](const std::string& title) {
      if (title == "Heavy") throw std::bad_alloc();  // loading it runs out of memory
    });
  };
  shdata = {{"Big", "Big", "1.00", ""},
            {"Sheet1", "Heavy", "1.00", ""},
            {"Sheet1", "Sheet1", "1.00", ""}};
  const RunReport report = run();
  EXPECT_EQ(report.result, "out/result.xlsx");
  EXPECT_EQ(titles(), (Strings{"tabvane", "sh02"}));
  ASSERT_EQ(report.skipped.size(), 2u);
  for (const SkippedPair& pair : report.skipped)
    EXPECT_EQ(pair.reason, "not enough memory to compare this pair") << pair.sheet;
  const Strings messages = log.messages();
  EXPECT_NE(
      std::find(messages.begin(), messages.end(),
                "e, sh00 (Big, Big) を比較しませんでした: not enough memory to compare this pair"),
      messages.end());
  // The failed pair gave its table numbers back.
  EXPECT_EQ(rec->sheet("sh02").tables.at(0).display_name, "t_table1");
}

TEST_F(RunFixture, DetailRowsAreCountedByKind) {
  // Keyed by column A: x pairs unchanged, y pairs with a change, z is only
  // on the left and w only on the right.
  books["a.xlsx"] = [](FakeBook& b) {
    auto& k = b.add("K");
    k.row(1, {In("x"), In(1)});
    k.row(2, {In("y"), In(2)});
    k.row(3, {In("z"), In(3)});
  };
  books["b.xlsx"] = [](FakeBook& b) {
    auto& k = b.add("K");
    k.row(1, {In("x"), In(1)});
    k.row(2, {In("y"), In(9)});
    k.row(3, {In("w"), In(4)});
  };
  shdata = {{"K", "K", "1.00", "A"}};
  const RunReport report = run();
  ASSERT_EQ(report.pairs.size(), 1u);
  const PairOutcome& p = report.pairs[0];
  EXPECT_EQ(std::tie(p.changed_rows, p.left_only_rows, p.right_only_rows, p.unchanged_rows),
            std::make_tuple(1, 1, 1, 1));
  EXPECT_EQ(p.flagged_rows, 3);
  // The detail sheet agrees: one row per decision, the flag on three of them.
  const RecSheet& detail = rec->sheet("sh00");
  std::int64_t rows = 0;
  std::int64_t flags = 0;
  for (std::uint32_t r = 5; detail.has_value(r, 1); ++r) {
    ++rows;
    flags += detail.text(r, 6) == "x" ? 1 : 0;
  }
  EXPECT_EQ(rows, p.changed_rows + p.left_only_rows + p.right_only_rows + p.unchanged_rows);
  EXPECT_EQ(flags, p.flagged_rows);
}

TEST_F(RunFixture, ASaveUnderAFreeNameLogsTheNameTaken) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  RunIo numbered = io();
  numbered.save_new = true;
  bool fail = false;
  auto create = numbered.create;
  numbered.create = [&, create] {
    auto writer = create();
    rec->free_name = "out/result (2).xlsx";
    rec->fail_save = fail;
    return writer;
  };
  const RunReport report = tabvane_run_with(numbered, "out/result.xlsx", "a.xlsx", "b.xlsx");
  EXPECT_EQ(report.result, "out/result.xlsx");  // the driver result is the name asked for
  EXPECT_EQ(report.saved, "out/result (2).xlsx");
  Strings messages = log.messages();
  EXPECT_EQ(messages.back(), "-, out/result (2).xlsx に保存しました");
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "-, out/result.xlsx に保存しました"), 0);

  // A failed save names the file asked for, before the error line.
  fail = true;
  const RunReport failed = tabvane_run_with(numbered, "out/result.xlsx", "a.xlsx", "b.xlsx");
  EXPECT_EQ(failed.result, "e: 指定されたファイルに保存できませんでした");
  EXPECT_TRUE(failed.saved.empty());
  messages = log.messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2], "-, out/result.xlsx に保存しました");
  EXPECT_EQ(messages.back(), "e, 指定されたファイル（out/result.xlsx）に保存できませんでした");
}

TEST(FormatTime, Examples) {
  EXPECT_EQ(format_time(0), "0:00:0.00");
  EXPECT_EQ(format_time(5.123), "0:00:5.12");
  EXPECT_EQ(format_time(61.5), "0:01:1.50");
  EXPECT_EQ(format_time(3725.5), "1:02:5.50");
  EXPECT_EQ(format_time(36000.25), "10:00:0.25");
  EXPECT_EQ(format_time(59.996), "0:00:60.00");
  EXPECT_EQ(format_time(600.125), "0:10:0.12");  // half to even on the exact value
}

// The value cached beside each formula is what the formula computes from the
// sheets as written: H counts the x flags found in column F of the detail
// sheet, G, J and K follow from it, and A holds each detail row's ordinal.
TEST_F(RunFixture, CachedValuesAgreeWithTheDetailSheets) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""},
            {"Sheet2", "Nope", "1.00", ""},
            {"Sheet2", "Sheet2", "1.00", ""}};
  const RunReport report = run();
  ASSERT_EQ(report.pairs.size(), 2u);
  const RecSheet& s = summary();
  for (const auto& [row, sheet] : {std::pair{22u, "sh00"}, std::pair{23u, "sh02"}}) {
    const RecSheet& d = rec->sheet(sheet);
    std::int64_t flags = 0;
    std::uint32_t last = 0;
    for (const auto& [at, cell] : d.cells) {
      if (at.second == 6 && at.first >= 5 && d.text(at.first, 6) == "x") ++flags;
      last = std::max(last, at.first);
    }
    for (std::uint32_t r = 5; r <= last; ++r) {
      const RecCell* a = d.cell(r, 1);
      ASSERT_NE(a, nullptr) << sheet << " row " << r;
      EXPECT_EQ(std::tie(a->kind, a->value_kind, a->i),
                std::make_tuple(RecCell::Kind::Formula, ValueKind::Integer, std::int64_t{r} - 4));
    }
    const std::string ok = flags == 0 ? "OK" : "NG";
    EXPECT_EQ(s.cell(row, 7)->cached_text, flags != 0 ? "あり" : "なし") << sheet;
    EXPECT_EQ(s.cell(row, 8)->i, flags) << sheet;
    EXPECT_EQ(s.cell(row, 10)->cached_text, ok) << sheet;
    EXPECT_EQ(s.cell(row, 11)->cached_text, ok) << sheet;
  }
  EXPECT_EQ(s.cell(22, 8)->i, 3);
  EXPECT_EQ(s.cell(23, 8)->i, 0);
}

// The print layout: the summary's area runs to wherever the sheet ends when
// it is saved; a detail sheet prints the merged block with its gutters
// beside the title columns A to G and rows 1 to 4.
TEST_F(RunFixture, PrintLayout) {
  shdata = {{"Sheet1", "Sheet1", "1.00", ""}};
  run();
  const auto& page = summary().page;
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->landscape && page->fit && page->centre_horizontally);
  EXPECT_EQ(std::tie(page->fit_width, page->fit_height), std::make_tuple(1u, 1u));
  EXPECT_EQ(std::tie(page->area_first_row, page->area_first_col, page->area_last_row,
                     page->area_last_col),
            std::make_tuple(1u, 1u, 0u, 16u));
  const auto& detail = rec->sheet("sh00").page;  // cmax 2: merged block U-V, gutters T and W
  ASSERT_TRUE(detail);
  EXPECT_TRUE(detail->landscape && detail->fit);
  EXPECT_EQ(detail->min_fit_scale, 50u);
  EXPECT_EQ(std::tie(detail->area_first_row, detail->area_first_col, detail->area_last_row,
                     detail->area_last_col),
            std::make_tuple(1u, 20u, 7u, 23u));
  EXPECT_EQ(std::tie(detail->title_first_row, detail->title_last_row, detail->title_first_col,
                     detail->title_last_col),
            std::make_tuple(1u, 4u, 1u, 7u));
  EXPECT_NE(detail->header.find("&A"), std::string::npos);
  EXPECT_NE(detail->footer.find("&P"), std::string::npos);
}

}  // namespace
}  // namespace tabvane
