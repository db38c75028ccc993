// Small .xlsx fixtures for the window tests, written with the project's writer.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tabvane::test {

// One worksheet: its title and its rows of texts from A1 on.
struct FixtureSheet {
  std::string title;
  std::vector<std::vector<std::string>> rows;
};

// Writes a workbook with these sheets to `path`.
void write_workbook(const std::filesystem::path& path, const std::vector<FixtureSheet>& sheets);

}  // namespace tabvane::test
