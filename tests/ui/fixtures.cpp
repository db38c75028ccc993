// Writes the window tests' small workbooks with the project's writer.
#include "fixtures.h"

#include "xlsx/write/workbook_writer.h"

namespace tabvane::test {

// Adds the sheets in vector order, stores each cell as text and saves once at the end; vector
// indexes start at 0 and the writer's at 1, so rows[0][0] goes to row 1, column 1.
void write_workbook(const std::filesystem::path& path, const std::vector<FixtureSheet>& sheets) {
  const auto workbook = xlsx::new_workbook();
  for (const FixtureSheet& sheet : sheets) {
    xlsx::SheetWriter& out = workbook->add_sheet(sheet.title);
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
      for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
        out.set_value(static_cast<std::uint32_t>(r + 1), static_cast<std::uint32_t>(c + 1),
                      CellValue::of_text(sheet.rows[r][c]));
      }
    }
  }
  workbook->save(path);
}

}  // namespace tabvane::test
