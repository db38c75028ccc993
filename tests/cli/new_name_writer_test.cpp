// The command line's default-name writer: it saves beside an existing file
// of the same name, never over it, and reports where the result went.
#include "cli/new_name_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace tabvane::cli {
namespace {

namespace fs = std::filesystem;

TEST(NewNameWriter, SaveNeverReplacesAndReportsThePathWritten) {
  const fs::path dir = fs::path(::testing::TempDir()) / "tabvane_new_name_writer";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path name = dir / "240305140709_tabvane_result.xlsx";
  { std::ofstream(name) << "an earlier run's result"; }

  fs::path saved;
  NewNameWriter writer(xlsx::new_workbook(), saved);
  writer.add_sheet("tabvane").set_value(1, 1, CellValue::of_text("x"));
  writer.save(name);  // the run calls save(); the wrapper turns it into save_new()
  EXPECT_EQ(saved, dir / "240305140709_tabvane_result (2).xlsx");
  EXPECT_TRUE(fs::is_regular_file(saved));
  EXPECT_GT(fs::file_size(saved), 100u);
  {
    std::ifstream earlier(name);  // closed before the removal, which Windows refuses for open files
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "an earlier run's result");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tabvane::cli
