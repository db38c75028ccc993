// Builds and writes the --summary-json file of tabvane-cli.
#include "cli/summary_json.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <system_error>

#include "report/texts.h"

namespace tabvane::cli {

namespace {

// The same file system object, or, for paths that do not exist yet, the same
// absolute path.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  const std::filesystem::path abs_a = std::filesystem::absolute(a, ec).lexically_normal();
  if (ec) return false;
  const std::filesystem::path abs_b = std::filesystem::absolute(b, ec).lexically_normal();
  return !ec && abs_a == abs_b;
}

std::string shown(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A name beside `path` that no file has yet.
std::filesystem::path temp_beside(const std::filesystem::path& path) {
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = path;
    temp += ".tmp" + std::to_string(stamp % 1'000'000'007) + "-" + std::to_string(attempt);
    std::error_code ec;
    if (!std::filesystem::exists(temp, ec) && !ec) return temp;
  }
  throw SummaryError("cannot write " + shown(path) + ": no free temporary name beside it");
}

}  // namespace

nlohmann::ordered_json summary_json(const RunReport& report, const std::string& saved) {
  nlohmann::ordered_json pairs = nlohmann::ordered_json::array();
  for (const PairOutcome& pair : report.pairs) {
    pairs.push_back({{"sheet", pair.sheet},
                     {"left_sheet", pair.left_name},
                     {"right_sheet", pair.right_name},
                     {"left_rows", pair.left_rows},
                     {"right_rows", pair.right_rows},
                     {"differing_rows", pair.flagged_rows},
                     {"columns_unparsed", pair.columns_unparsed}});
  }
  nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
  for (const SkippedPair& pair : report.skipped)
    skipped.push_back({{"sheet", pair.sheet}, {"reason", pair.reason}});
  return {{"saved", saved}, {"pairs", std::move(pairs)}, {"skipped", std::move(skipped)}};
}

std::string summary_text(const nlohmann::ordered_json& summary) {
  return summary.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void check_summary_path(const std::filesystem::path& summary, const std::filesystem::path& output,
                        const std::filesystem::path& left, const std::filesystem::path& right) {
  const struct {
    const std::filesystem::path& path;
    const char* what;
  } others[] = {{output, "the result workbook"}, {left, "LEFT"}, {right, "RIGHT"}};
  for (const auto& other : others) {
    if (same_file(summary, other.path)) {
      throw SummaryError("--summary-json " + shown(summary) + " names " + other.what +
                         "; choose another file");
    }
  }
}

void write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  const std::filesystem::path temp = temp_beside(path);
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      std::filesystem::remove(temp, ec);
      throw SummaryError("cannot write " + shown(path) + ": the temporary file " + shown(temp) +
                         " cannot be written");
    }
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    throw SummaryError("cannot write " + shown(path) + ": " + ec.message());
  }
}

bool summary_path_usable(const std::string& summary, const std::string& output,
                         const std::string& left, const std::string& right) {
  try {
    check_summary_path(utf8_path(summary), utf8_path(output), utf8_path(left), utf8_path(right));
  } catch (const SummaryError& e) {
    std::cerr << "tabvane-cli: " << e.what() << "\n";
    return false;
  }
  return true;
}

bool write_summary(const std::string& summary, const RunReport& report) {
  std::error_code ec;
  const std::filesystem::path saved = std::filesystem::absolute(utf8_path(report.result), ec);
  try {
    write_file_atomically(utf8_path(summary),
                          summary_text(summary_json(report, ec ? report.result : shown(saved))));
  } catch (const std::exception& e) {
    std::cerr << "tabvane-cli: e: " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace tabvane::cli
