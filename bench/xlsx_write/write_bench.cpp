// Writer benchmark: a wide workbook of mixed values and a few dozen styles,
// built and saved once; prints build time, save time, peak RSS and file size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "xlsx/write/package.h"
#include "xlsx/write/workbook_writer.h"

namespace {

using namespace tabvane;
using namespace tabvane::xlsx;

// The 36 formats the cells cycle through: 3 fonts x 3 fills x 2 borders x 2 alignments.
std::vector<CellFormat> formats() {
  std::vector<CellFormat> out;
  // The innermost loop varies fastest, so a format sits at f * 12 + p * 4 + b * 2 + a. For example
  // f = 1, p = 2, b = 0, a = 1 gives 21: bold, grey fill, no border set, wrapped text at the top
  // left. Value 0 of each counter leaves the CellFormat default.
  for (int f = 0; f < 3; ++f) {
    for (int p = 0; p < 3; ++p) {
      for (int b = 0; b < 2; ++b) {
        for (int a = 0; a < 2; ++a) {
          CellFormat c;
          if (f == 1) c.font.bold = true;
          if (f == 2) {
            c.font.name = "Arial";
            c.font.size = 9;
            c.font.color = Color::rgb(0x1F4E79);
          }
          if (p == 1) c.fill = {"solid", Color::rgb(0xB09EB9), Color::rgb(0xB09EB9), {}};
          if (p == 2) c.fill = {"solid", Color::rgb(0xC0C0C0), Color::rgb(0xC0C0C0), {}};
          if (b == 1) {
            for (auto* s : {&c.border.left, &c.border.right, &c.border.top, &c.border.bottom}) {
              *s = {"thin", Color::rgb(0x696969)};
            }
          }
          if (a == 1) {
            c.alignment.horizontal = "left";
            c.alignment.vertical = "top";
            c.alignment.wrap_text = true;
          }
          out.push_back(c);
        }
      }
    }
  }
  return out;
}

// The steady clock never steps back, so a change to the system time cannot distort a measurement.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s ROWS COLS DEFLATE_LEVEL|default OUT.xlsx\n", argv[0]);
    return 2;
  }
  const auto rows = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
  const auto cols = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const int level = std::string(argv[3]) == "default" ? default_deflate_level : std::atoi(argv[3]);
  const std::filesystem::path out = argv[4];

  // The build time includes creating the workbook and registering the styles, not just filling
  // cells.
  const auto start = std::chrono::steady_clock::now();
  auto wb = new_workbook(level);
  std::vector<StyleId> styles;
  // Each format is registered once and its id kept in the same order, so the cell loop only picks
  // an id.
  for (const auto& f : formats()) styles.push_back(wb->style(f));
  auto& sheet = wb->add_sheet("data");
  char text[32];
  int len = 0;
  for (std::uint32_t r = 1; r <= rows; ++r) {
    for (std::uint32_t c = 1; c <= cols; ++c) {
      switch (c % 6) {
        case 0:
          // The number repeats every 1000 rows and ignores the column, which gives at most 1000
          // distinct texts: row 143 gives 1001 % 1000, so "item-1".
          len = std::snprintf(text, sizeof text, "item-%u", r * 7 % 1000);
          sheet.set_value(r, c, CellValue::of_text({text, static_cast<std::size_t>(len)}));
          break;
        case 1:
          // This text differs for every cell. Two ten-digit numbers and two letters make 22
          // characters, so it fits the 32-byte buffer.
          len = std::snprintf(text, sizeof text, "r%uc%u", r, c);
          sheet.set_value(r, c, CellValue::of_text({text, static_cast<std::size_t>(len)}));
          break;
        case 2:
          // Widening r first makes the product 64-bit; two 32-bit factors would wrap.
          sheet.set_value(r, c, CellValue::of_int(static_cast<std::int64_t>(r) * c));
          break;
        case 3:
          sheet.set_value(r, c, CellValue::of_double(static_cast<double>(r) / (c + 1)));
          break;
        case 4:
          sheet.set_value(r, c, CellValue::of_date(19'000 + r % 3650));
          break;
        case 5:
          // A remainder of 0 leaves the cell without a value, 1 is true and 2 is false: in column
          // 5, rows 1, 2 and 3 give none, true and false.
          if ((r + c) % 3 != 0) sheet.set_value(r, c, CellValue::of_bool((r + c) % 3 == 1));
          break;
      }
      // The index moves along with both row and column, so neighbouring cells differ in style.
      // Cells without a value are styled too.
      sheet.set_style(r, c, styles[(r + c) % styles.size()]);
    }
  }
  const double build = seconds_since(start);
  const auto save_start = std::chrono::steady_clock::now();
  wb->save(out);
  const double save = seconds_since(save_start);

  // The peak covers the whole process, build and save together. Linux reports it in kilobytes,
  // hence the division by 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("level=%d build_s=%.2f save_s=%.2f total_s=%.2f peak_rss_mb=%.0f size_mb=%.1f\n",
              level, build, save, build + save, static_cast<double>(usage.ru_maxrss) / 1024.0,
              static_cast<double>(std::filesystem::file_size(out)) / (1024.0 * 1024.0));
  return 0;
}
