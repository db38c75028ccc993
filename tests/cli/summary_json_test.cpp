// The --summary-json file: its content, its text and how it is written.
#include "cli/summary_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tabvane::cli {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh empty folder per test.
class SummaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("summary_json_test_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST(SummaryJson, PairsSkippedPairsAndSavedPathInPairOrder) {
  RunReport report;
  report.result = "out.xlsx";
  report.pairs = {{"sh00", "Data", "Daten", 5, 6, 3, false},
                  {"sh02", "売上", "売上", 0, 1, 1, true}};
  report.skipped = {{"sh01", "指定されたシートが見つかりませんでした"}};
  const nlohmann::json parsed =
      nlohmann::json::parse(summary_text(summary_json(report, "/r/out.xlsx")));
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "saved": "/r/out.xlsx",
    "pairs": [
      {"sheet": "sh00", "left_sheet": "Data", "right_sheet": "Daten", "left_rows": 5,
       "right_rows": 6, "differing_rows": 3, "columns_unparsed": false},
      {"sheet": "sh02", "left_sheet": "売上", "right_sheet": "売上", "left_rows": 0,
       "right_rows": 1, "differing_rows": 1, "columns_unparsed": true}],
    "skipped": [{"sheet": "sh01", "reason": "指定されたシートが見つかりませんでした"}]})");
  EXPECT_EQ(parsed, expected);
}

TEST(SummaryJson, NoPairsGiveEmptyArrays) {
  RunReport report;
  const nlohmann::json parsed = nlohmann::json::parse(summary_text(summary_json(report, "x")));
  EXPECT_TRUE(parsed["pairs"].is_array());
  EXPECT_TRUE(parsed["pairs"].empty());
  EXPECT_TRUE(parsed["skipped"].is_array());
  EXPECT_TRUE(parsed["skipped"].empty());
}

TEST(SummaryJson, ControlCharactersEscapedAndStrayBytesReplaced) {
  RunReport report;
  report.pairs = {{"sh00", "tab\there", std::string("nul\0x", 5), 1, 1, 0, false}};
  const std::string text = summary_text(summary_json(report, "bad\xff byte.xlsx"));
  // One line per value: no raw control character but the line feeds of the layout.
  for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
  EXPECT_EQ(text.back(), '\n');
  const nlohmann::json parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["pairs"][0]["left_sheet"], "tab\there");
  EXPECT_EQ(parsed["pairs"][0]["right_sheet"], std::string("nul\0x", 5));
  EXPECT_EQ(parsed["saved"], "bad\xef\xbf\xbd byte.xlsx");
}

TEST_F(SummaryFiles, PathThatNamesAWorkbookIsRefused) {
  const fs::path left = dir_ / "left.xlsx";
  const fs::path right = dir_ / "right.xlsx";
  std::ofstream(left) << "l";
  std::ofstream(right) << "r";
  fs::create_directories(dir_ / "sub");
  const fs::path out = dir_ / "out.xlsx";  // not there yet
  struct Case {
    fs::path summary;
    bool refused;
  };
  const Case cases[] = {
      {dir_ / "summary.json", false},
      {out, true},
      {dir_ / "sub" / ".." / "out.xlsx", true},  // another spelling, file not there yet
      {left, true},
      {dir_ / "sub" / ".." / "right.xlsx", true},
      {dir_ / "sub" / "left.xlsx", false},
  };
  for (const Case& c : cases) {
    if (c.refused) {
      EXPECT_THROW(check_summary_path(c.summary, out, left, right), SummaryError) << c.summary;
    } else {
      EXPECT_NO_THROW(check_summary_path(c.summary, out, left, right)) << c.summary;
    }
  }
}

TEST_F(SummaryFiles, WritesWholeFileAndReplacesOldOne) {
  const fs::path path = dir_ / "summary.json";
  write_file_atomically(path, "first\n");
  EXPECT_EQ(read_all(path), "first\n");
  write_file_atomically(path, "second, longer\n");
  EXPECT_EQ(read_all(path), "second, longer\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"summary.json"});  // no temporary left
}

TEST_F(SummaryFiles, FailureLeavesOldFileAndNoTemporary) {
  // A folder stands where the file should go: the rename fails.
  const fs::path blocked = dir_ / "summary.json";
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(write_file_atomically(blocked, "{}\n"), SummaryError);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"summary.json"});
  // A folder that does not exist: nothing is written anywhere.
  EXPECT_THROW(write_file_atomically(dir_ / "no" / "such.json", "{}\n"), SummaryError);
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"summary.json"});
}

}  // namespace
}  // namespace tabvane::cli
