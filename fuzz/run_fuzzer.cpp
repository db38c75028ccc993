// Fuzz target over the whole comparison: two fuzzed workbooks and a pair list
// go through the reader, the engine, the result sheets and the real writer;
// the saved result must read back with the reader, with the summary sheet
// first and one detail sheet per compared pair.
//
// The input is cut at "\n--book--\n" into a pair list, a left and a right
// workbook (a missing right workbook is the left one again). A workbook that
// begins with "PK" is a package as it is; any other is cut at "\n--part--\n"
// into parts wrapped into a package: "s:" + XML is the styles part, "t:" + XML
// the shared strings part, "n:" + lines the sheet names, any other part a
// sheet's XML (at most four sheets).
//
// The pair list is one pair per line (at most four): its first byte picks the
// left sheet, its second the right sheet (by index; one past the last sheet
// is a name neither workbook has), its third one of the 19 threshold texts,
// and the rest of the line is the column text. An empty list is one pair of
// the first sheets at "1.00" without a column text.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pairs.h"
#include "fuzz_package.h"
#include "report/run_io.h"
#include "report/summary_sheet.h"
#include "support/constants.h"
#include "support/utf8.h"
#include "values/cell_value.h"
#include "xlsx/read/workbook_reader.h"

namespace {

namespace fs = std::filesystem;
using tabvane::xlsx::Workbook;

constexpr std::string_view book_separator = "\n--book--\n";
constexpr std::string_view part_separator = "\n--part--\n";
constexpr std::size_t max_sheets = 4;
constexpr std::size_t pairs_per_input = 4;

fs::path work_dir;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "run_fuzzer: %s\n", what.c_str());
  std::fflush(stderr);
  __builtin_trap();
}

// The package bytes of one workbook section.
std::string package_of(std::string_view section) {
  if (section.substr(0, 2) == "PK") return std::string(section);
  tabvane::fuzz::PackageParts parts;
  for (const std::string_view part : tabvane::fuzz::split(section, part_separator)) {
    const std::string_view tag = part.substr(0, 2);
    if (tag == "s:") {
      parts.styles = part.substr(2);
    } else if (tag == "t:") {
      parts.shared_strings = part.substr(2);
    } else if (tag == "n:") {
      for (const std::string_view name : tabvane::fuzz::split(part.substr(2), "\n")) {
        parts.sheet_names.emplace_back(name);
      }
    } else if (parts.sheets.size() < max_sheets) {
      parts.sheets.emplace_back(part);
    }
  }
  if (parts.styles.empty()) parts.styles = tabvane::fuzz::fixed_styles;
  if (parts.shared_strings.empty()) parts.shared_strings = tabvane::fuzz::fixed_shared_strings;
  return tabvane::fuzz::wrap(parts);
}

std::vector<std::string> titles_of(const Workbook& book) {
  std::vector<std::string> out;
  for (std::size_t k = 0; k < book.sheet_count(); ++k) out.push_back(book.sheet_title(k));
  return out;
}

// The sheet name that `pick` chooses among `titles`: one past the last is a
// name that no sheet has.
std::string sheet_name(unsigned char pick, const std::vector<std::string>& titles) {
  const std::size_t k = pick % (titles.size() + 1);
  return k < titles.size() ? titles[k] : std::string("\x01no such sheet");
}

std::string threshold_text(unsigned char pick) {
  const int hundredths = 10 + 5 * (pick % 19);  // 0.10 ... 1.00 in steps of 0.05
  char text[8];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

std::vector<tabvane::shdataclass> pair_list(std::string_view spec,
                                            const std::vector<std::string>& left,
                                            const std::vector<std::string>& right) {
  std::vector<tabvane::shdataclass> pairs;
  if (spec.empty()) {
    pairs.push_back({sheet_name(0, left), sheet_name(0, right), "1.00", ""});
    return pairs;
  }
  for (const std::string_view line : tabvane::fuzz::split(spec, "\n")) {
    if (pairs.size() == pairs_per_input) break;
    const auto byte = [&](std::size_t k) {
      return k < line.size() ? static_cast<unsigned char>(line[k]) : 0;
    };
    pairs.push_back({sheet_name(byte(0), left), sheet_name(byte(1), right), threshold_text(byte(2)),
                     std::string(line.substr(std::min<std::size_t>(3, line.size())))});
  }
  return pairs;
}

// Stops with a finding unless the summary sheet's cell holds exactly the text
// `expected` (the writer escapes what XML cannot carry, the reader decodes it
// again); an empty text may read back as an empty cell. A text that is not
// UTF-8 (the workbook part's parser lets such names through) is written with
// replacement characters, so only UTF-8 texts must come back unchanged.
void check_summary_text(const tabvane::xlsx::Sheet& summary, std::uint32_t row, std::int32_t col,
                        const std::string& expected) {
  if (expected.size() > 32767) return;  // cut to the cell limit when written
  if (!tabvane::utf8::valid(expected)) return;
  const tabvane::CellValue value = summary.value(row, col);
  if (expected.empty() && value.empty()) return;
  if (value.kind != tabvane::ValueKind::Text || value.text != expected) {
    const std::string_view got = value.text;
    const std::size_t at =
        std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
    finding("summary cell (" + std::to_string(row) + ", " + std::to_string(col) +
            ") reads back as " + std::to_string(got.size()) + " bytes, not " +
            std::to_string(expected.size()) + "; from byte " + std::to_string(at) + ": '" +
            std::string(got.substr(at, 40)) + "', not '" + expected.substr(at, 40) + "'");
  }
}

// The saved result: readable, the summary sheet first, then one sheet per
// compared pair, and the pair's sheet names in the summary's row of the pair.
void check_result(const fs::path& path, const tabvane::RunReport& report) {
  std::unique_ptr<Workbook> result;
  try {
    result = tabvane::xlsx::load_workbook(path);
    for (std::size_t k = 0; k < result->sheet_count(); ++k) result->sheet(k);  // sheets load lazily
  } catch (const tabvane::xlsx::ReadError& e) {
    finding(std::string("the result does not read back: ") + e.what());
  }
  if (result->sheet_count() != report.pairs.size() + 1) {
    finding("the result has " + std::to_string(result->sheet_count()) + " sheets for " +
            std::to_string(report.pairs.size()) + " compared pairs");
  }
  if (result->sheet(0).title() != tabvane::toolname) finding("the summary sheet is not first");
  for (std::size_t k = 0; k < report.pairs.size(); ++k) {
    if (result->sheet(k + 1).title() != report.pairs[k].sheet) {
      finding("detail sheet " + std::to_string(k + 1) + " is titled '" +
              result->sheet(k + 1).title() + "', not '" + report.pairs[k].sheet + "'");
    }
    const auto row = static_cast<std::uint32_t>(tabvane::summary_header_row + 1 + k);
    check_summary_text(result->sheet(0), row, 4, report.pairs[k].left_name);
    check_summary_text(result->sheet(0), row, 5, report.pairs[k].right_name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The run logs to and saves into a folder of this process's own, so that
  // parallel jobs do not share a log or a result file.
  std::string dir = (fs::temp_directory_path() / "tabvane-run-fuzzer-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) finding("cannot make a temporary folder");
  work_dir = dir;
  setenv("TMPDIR", dir.c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(work_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> sections = tabvane::fuzz::split(input, book_separator);
  const std::string_view spec = sections[0];
  const std::string_view left_section = sections.size() > 1 ? sections[1] : std::string_view();
  const std::string_view right_section = sections.size() > 2 ? sections[2] : left_section;

  std::unique_ptr<Workbook> left, right;
  try {
    const std::string left_bytes = package_of(left_section);
    left = tabvane::xlsx::load_workbook_from_memory(left_bytes.data(), left_bytes.size());
    const std::string right_bytes = package_of(right_section);
    right = tabvane::xlsx::load_workbook_from_memory(right_bytes.data(), right_bytes.size());
  } catch (const tabvane::xlsx::ReadError&) {
    return 0;
  }

  tabvane::shdata = pair_list(spec, titles_of(*left), titles_of(*right));
  const fs::path left_path = work_dir / "left.xlsx", right_path = work_dir / "right.xlsx";
  const fs::path result_path = work_dir / "result.xlsx";
  tabvane::RunIo io = tabvane::xlsx_run_io();
  io.load = [&](const fs::path& path) -> std::unique_ptr<Workbook> {
    if (path == left_path && left) return std::move(left);
    if (path == right_path && right) return std::move(right);
    finding("the run loads " + path.string() + " again or unasked");
  };
  const tabvane::RunReport report =
      tabvane::tabvane_run_with(io, result_path.string(), left_path.string(), right_path.string());

  if (report.result == result_path.string()) {
    check_result(result_path, report);
  } else if (report.result.rfind("e: ", 0) != 0 || !report.error_detail.empty() ||
             !report.pairs.empty() || report.skipped.size() != tabvane::shdata.size()) {
    // Only the run where every pair was skipped as too large may end without a result.
    finding("the run ended with '" + report.result + "' (" + report.error_detail + ")");
  }
  std::error_code ec;
  fs::remove(result_path, ec);
  return 0;
}
