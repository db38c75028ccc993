// Builds and writes the --summary-json file of tabvane-cli.
#include "cli/summary_json.h"

#include <cerrno>
#include <iostream>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "report/texts.h"
#include "support/escape.h"
#include "support/output_path.h"
#include "support/path_text.h"
#include "support/pending_file.h"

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

std::string shown(const std::filesystem::path& path) { return escape_controls(path_utf8(path)); }

// Writes all of `text` to the open file `fd`; false on a write error.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
#ifdef _WIN32
    const auto n = ::_write(fd, text.data() + done, static_cast<unsigned>(text.size() - done));
#else
    const auto n = ::write(fd, text.data() + done, text.size() - done);
#endif
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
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
  if (const std::string refused = output::refusal(summary, {left, right}); !refused.empty())
    throw SummaryError("--summary-json: " + refused);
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
  try {
    const std::filesystem::path target = output::save_target(path);
    PendingFile file(target.parent_path());
    if (!write_all(file.fd(), text))
      throw std::system_error(errno, std::generic_category(), "write");
    file.replace(target);
  } catch (const std::exception& e) {
    throw SummaryError("cannot write " + shown(path) + ": " + e.what());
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

bool write_summary(const std::string& summary, const RunReport& report,
                   const std::filesystem::path& saved) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(saved, ec);
  try {
    write_file_atomically(utf8_path(summary),
                          summary_text(summary_json(report, path_utf8(ec ? saved : absolute))));
  } catch (const std::exception& e) {
    std::cerr << "tabvane-cli: e: " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace tabvane::cli
