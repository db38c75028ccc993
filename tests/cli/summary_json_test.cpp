// The --summary-json file: its content, its text and how it is written.
#include "cli/summary_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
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

PairOutcome outcome(std::string sheet, std::string left, std::string right, std::int64_t left_rows,
                    std::int64_t right_rows, std::array<std::int64_t, 4> kinds, bool unparsed) {
  PairOutcome pair;
  pair.sheet = std::move(sheet);
  pair.left_name = std::move(left);
  pair.right_name = std::move(right);
  pair.left_rows = left_rows;
  pair.right_rows = right_rows;
  std::tie(pair.changed_rows, pair.left_only_rows, pair.right_only_rows, pair.unchanged_rows) =
      std::tuple_cat(kinds);
  pair.flagged_rows = kinds[0] + kinds[1] + kinds[2];
  pair.columns_unparsed = unparsed;
  return pair;
}

TEST(SummaryJson, PairsSkippedPairsAndSavedPathInPairOrder) {
  RunReport report;
  report.result = "out.xlsx";
  report.pairs = {outcome("sh00", "Data", "Daten", 5, 6, {1, 1, 2, 3}, false),
                  outcome("sh02", "売上", "売上", 0, 1, {0, 0, 1, 0}, true)};
  report.skipped = {{"sh01", "Data", "Config", "the right workbook has no sheet \"Config\"", true}};
  const nlohmann::json parsed =
      nlohmann::json::parse(summary_text(summary_json(report, "/r/out.xlsx")));
  const nlohmann::json expected = nlohmann::json::parse(R"({
    "saved": "/r/out.xlsx",
    "pairs": [
      {"sheet": "sh00", "left_sheet": "Data", "right_sheet": "Daten", "left_rows": 5,
       "right_rows": 6, "differing_rows": 4, "changed_rows": 1, "left_only_rows": 1,
       "right_only_rows": 2, "unchanged_rows": 3, "columns_unparsed": false},
      {"sheet": "sh02", "left_sheet": "売上", "right_sheet": "売上", "left_rows": 0,
       "right_rows": 1, "differing_rows": 1, "changed_rows": 0, "left_only_rows": 0,
       "right_only_rows": 1, "unchanged_rows": 0, "columns_unparsed": true}],
    "skipped": [{"sheet": "sh01", "left_sheet": "Data", "right_sheet": "Config",
                 "reason": "the right workbook has no sheet \"Config\""}]})");
  EXPECT_EQ(parsed, expected);
  // Laid out as the JSON library lays it out, so that only the strings are written here.
  const nlohmann::ordered_json summary = summary_json(report, "/r/out.xlsx");
  EXPECT_EQ(summary_text(summary), summary.dump(2) + "\n");
}

TEST(SummaryJson, NoPairsGiveEmptyArrays) {
  RunReport report;
  const nlohmann::json parsed = nlohmann::json::parse(summary_text(summary_json(report, "x")));
  EXPECT_TRUE(parsed["pairs"].is_array());
  EXPECT_TRUE(parsed["pairs"].empty());
  EXPECT_TRUE(parsed["skipped"].is_array());
  EXPECT_TRUE(parsed["skipped"].empty());
}

TEST(SummaryJson, StringsEscapeControlsAndKeepStrayBytes) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain 売上", "\"plain 売上\""},
      {"tab\there\nand \"quotes\" \\", R"("tab\there\nand \"quotes\" \\")"},
      {std::string("nul\0\x1f", 5), R"("nul\u0000\u001f")"},
      // Bytes outside well-formed UTF-8 as Python's file name decoding gives them.
      {"bad\xff byte.xlsx", R"("bad\udcff byte.xlsx")"},
      {"\xe5\xa3", R"("\udce5\udca3")"},            // a cut sequence: each byte for itself
      {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},  // an encoded surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.text), c.json) << c.json;

  RunReport report;
  report.pairs = {
      outcome("sh00", "tab\there", std::string("nul\0x", 5), 1, 1, {0, 0, 0, 1}, false)};
  const std::string text = summary_text(summary_json(report, "bad\xff byte.xlsx"));
  // One line per value: no raw control character but the line feeds of the layout.
  for (char c : text) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(R"("saved": "bad\udcff byte.xlsx")"), std::string::npos) << text;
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
  std::vector<Case> cases = {
      {dir_ / "summary.json", false},
      {out, true},
      {dir_ / "sub" / ".." / "out.xlsx", true},  // another spelling, file not there yet
      {left, true},
      {dir_ / "sub" / ".." / "right.xlsx", true},
      {dir_ / "sub" / "left.xlsx", false},
      {dir_ / "no-such-folder" / "summary.json", true},
      {dir_ / "sub", true},  // a folder
  };
  std::error_code ec;
  // A link to the result's folder names the result too, though it does not exist yet.
  fs::create_directory_symlink(dir_, dir_ / "sub" / "back", ec);
  if (!ec) {
    cases.push_back({dir_ / "sub" / "back" / "out.xlsx", true});
    cases.push_back({dir_ / "sub" / "back" / "summary.json", false});
  }
#ifdef __linux__
  // A folder nobody, not even root, can create a file in.
  cases.push_back({"/proc/tabvane-summary.json", true});
#endif
  for (const Case& c : cases) {
    if (c.refused) {
      EXPECT_THROW(check_summary_path(c.summary, out, left, right), SummaryError) << c.summary;
    } else {
      EXPECT_NO_THROW(check_summary_path(c.summary, out, left, right)) << c.summary;
    }
  }
  // The check leaves no file behind, in particular not its trial temporary file.
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"left.xlsx", "right.xlsx", "sub"}));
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
