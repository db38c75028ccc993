// tabvane-cli --summary-json: the run's outcome per sheet pair and the saved
// path as a JSON file for scripts.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "report/run.h"

namespace tabvane::cli {

// A summary file that cannot be written, or a path that may not be one.
class SummaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The summary of a run that saved its result workbook at `saved` (shown as
// given): {"saved": path, "pairs": [{"sheet", "left_sheet", "right_sheet",
// "left_rows", "right_rows", "differing_rows", "changed_rows",
// "left_only_rows", "right_only_rows", "unchanged_rows",
// "columns_unparsed"}...], "skipped": [{"sheet", "left_sheet",
// "right_sheet", "reason"}...]}, pairs and skipped pairs in pair order.
// With marks carried from a previous result (report.carried_from), each
// pair adds "carried_from_sheet" (null for none), "carried_rows",
// "uncarried_rows" and "open_rows", and the summary "carried_from" (the
// path as given) and "previous_unmatched": [{"sheet", "left_sheet",
// "right_sheet", "marked_rows"}...], the previous detail sheets no pair took.
nlohmann::ordered_json summary_json(const RunReport& report, const std::string& saved);

// `text` as a JSON string, quotes included. Control characters, quotes and
// backslashes are escaped; a byte that is not part of well-formed UTF-8 (a
// path may hold any) becomes the escape of the code point 0xDC00 + its
// value (0xDCFF for the byte 0xFF), which is how Python decodes file names
// (os.fsdecode), so that os.fsencode gives the bytes back exactly.
std::string json_string(std::string_view text);

// The summary as text with a final line feed, laid out with an indent of 2;
// every string is written by json_string, so the text is UTF-8.
std::string summary_text(const nlohmann::ordered_json& summary);

// Refuses a summary path that names the result workbook or an input workbook,
// which writing the summary would overwrite (through any link, also to a
// folder, and also when the result does not exist yet), one that a result
// could not be saved to either (a folder, device, FIFO, a link to nothing),
// and one whose folder does not exist or cannot be written to (a temporary
// file is made there and removed). Throws SummaryError.
// With a `previous` result (--carry-from), a summary path that names it is
// refused too.
void check_summary_path(const std::filesystem::path& summary, const std::filesystem::path& output,
                        const std::filesystem::path& left, const std::filesystem::path& right,
                        const std::filesystem::path& previous = {});

// Writes `text` to `path` as the result workbook is saved (PendingFile): a
// reader sees the old file or the whole new one, a failure or an interrupt
// leaves any existing file as it was, a replaced file keeps its permission
// bits and a symbolic link its target. Throws SummaryError naming the file.
void write_file_atomically(const std::filesystem::path& path, const std::string& text);

// The hooks of the command line. Both print "tabvane-cli: {problem}" on
// stderr and return false when they fail.
// Before the run: whether `summary` may be written (check_summary_path).
bool summary_path_usable(const std::string& summary, const std::string& output,
                         const std::string& left, const std::string& right,
                         const std::string& previous = {});
// After a run that saved its result workbook at `saved` (the numbered name
// when the default one was taken): writes the summary with that path made
// absolute, as tabvane-cli prints it.
bool write_summary(const std::string& summary, const RunReport& report,
                   const std::filesystem::path& saved);

}  // namespace tabvane::cli
