// The whole run on real files: workbooks written by the xlsx writer, compared,
// and the result read back by the xlsx reader, all in one process.
#include <gtest/gtest.h>

#include "engine/pairs.h"
#include "log_capture.h"
#include "report/detail_sheet.h"
#include "report/run.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {
namespace {

// Saves a one-sheet workbook "Data" with `rows` of texts and numbers.
void save_book(const std::filesystem::path& path,
               const std::vector<std::pair<std::string, int>>& rows) {
  auto book = xlsx::new_workbook();
  xlsx::SheetWriter& sheet = book->add_sheet("Data");
  xlsx::CellFormat bold;
  bold.font.bold = true;
  const xlsx::StyleId style = book->style(bold);
  for (std::uint32_t r = 1; r <= rows.size(); ++r) {
    sheet.set_value(r, 1, CellValue::of_text(rows[r - 1].first));
    sheet.set_value(r, 2, CellValue::of_int(rows[r - 1].second));
    sheet.set_style(r, 1, style);
  }
  book->save(path);
}

TEST(RealRun, ReaderRunWriterRoundTrip) {
  testing::LogCapture log;
  const std::filesystem::path dir = log.dir();
  save_book(dir / "left.xlsx", {{"a", 1}, {"b", 2}, {"c", 3}});
  save_book(dir / "right.xlsx", {{"a", 1}, {"b", 20}, {"c", 3}, {"d", 4}});
  shdata = {{"Data", "Data", "1.00", "A"}};
  tno = 0;
  const std::string out = (dir / "result.xlsx").string();
  const RunReport report =
      tabvane_run(out, (dir / "left.xlsx").string(), (dir / "right.xlsx").string());
  shdata.clear();
  ASSERT_EQ(report.result, out);
  ASSERT_EQ(report.pairs.size(), 1u);
  EXPECT_EQ(report.pairs[0].flagged_rows, 2);

  const auto result = xlsx::load_workbook(out);
  ASSERT_EQ(result->sheet_count(), 2u);
  EXPECT_EQ(result->sheet(0).title(), "tabvane");
  const xlsx::Sheet& detail = result->sheet(1);
  EXPECT_EQ(detail.title(), "sh00");
  EXPECT_EQ(cell_text(result->sheet(0).value(22, 3)), "sh00");
  // Rows: Pair(1,1), Pair(2,2) changed, Pair(3,3), RightOnly(4); cmax 2.
  std::vector<std::string> flags;
  for (std::int64_t r = 5; r <= 8; ++r) flags.push_back(cell_text(detail.value(r, 6)));
  EXPECT_EQ(flags, (std::vector<std::string>{"", "x", "", "x"}));
  EXPECT_EQ(cell_text(detail.value(6, 22)), "2\n \u21D2 \n20");      // merged block U-V
  EXPECT_TRUE(result->format(detail.style_index(6, 21)).font.bold);  // copied left format
  EXPECT_EQ(detail.value(6, 15).text, "b");

  // A reader that computes nothing sees each formula's value: the ordinals,
  // the count of the x flags read back above, and what follows from it.
  for (std::int64_t r = 5; r <= 8; ++r)
    EXPECT_EQ(cell_text(detail.value(r, 1)), std::to_string(r - 4));
  const xlsx::Sheet& summary = result->sheet(0);
  std::vector<std::string> row22;
  for (std::int32_t c : {7, 8, 10, 11}) row22.push_back(cell_text(summary.value(22, c)));
  EXPECT_EQ(row22, (std::vector<std::string>{"あり", "2", "NG", "NG"}));
  EXPECT_EQ(summary.value(22, 8).kind, ValueKind::Integer);
}

}  // namespace
}  // namespace tabvane
