// tabvane-cli: compares sheet pairs of two .xlsx workbooks and writes the
// review workbook, with the same comparison run as the window.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
// The two names differ only by platform: the Windows C runtime spells these calls with a leading
// underscore.
#define TABVANE_ISATTY _isatty
#define TABVANE_FILENO _fileno
#else
#include <unistd.h>
#define TABVANE_ISATTY isatty
#define TABVANE_FILENO fileno
#endif

#include "cli/pair_option.h"
#include "cli/summary_json.h"
#include "cli/utf8_args.h"
#include "engine/pairs.h"
#include "report/carry.h"
#include "report/run.h"
#include "report/run_io.h"
#include "report/texts.h"
#include "support/constants.h"
#include "support/escape.h"
#include "support/output_path.h"
#include "support/path_text.h"
#include "support/pending_file.h"
#include "xlsx/read/workbook_reader.h"

namespace {

// Scripts can tell the outcomes apart: 0 for no flagged row, 1 for at least one, 2 for everything
// that went wrong, a skipped pair included.
constexpr int exit_same = 0;
constexpr int exit_differs = 1;
constexpr int exit_error = 2;

// Asks about stderr because the progress count is written there; stdout may be redirected without
// changing the answer.
bool stderr_is_terminal() { return TABVANE_ISATTY(TABVANE_FILENO(stderr)) != 0; }

// A text from the inputs or the file system, safe to print: its control
// characters written out.
std::string shown(std::string_view text) { return tabvane::escape_controls(text); }

std::string shown_path(const std::filesystem::path& path) {
  return shown(tabvane::path_utf8(path));
}

// The pair list: the --pair texts, or every sheet title the two workbooks share.
std::vector<tabvane::shdataclass> pair_list(const std::vector<std::string>& texts,
                                            const std::string& left, const std::string& right) {
  using namespace tabvane;
  // Counts before parsing, so too many options are reported ahead of a mistake in one of them. The
  // default pairs have their own check against the same limit in default_pairs.
  if (texts.size() > max_pairs) {
    throw cli::PairOptionError("at most " + std::to_string(max_pairs) + " --pair options");
  }
  std::vector<shdataclass> pairs;
  pairs.reserve(texts.size());
  for (const std::string& text : texts) pairs.push_back(cli::parse_pair_option(text));
  // Each text yields one pair or throws, so the list is empty here only when no --pair was given.
  // With --pair texts the workbooks are not opened at this point.
  if (!pairs.empty()) return pairs;
  std::vector<std::string> left_titles;
  std::vector<std::string> right_titles;
  // Covers only the reading of the titles. The call of default_pairs stays outside, so that its
  // PairOptionError reaches the caller instead of turning into an empty list.
  try {
    left_titles = xlsx::sheet_titles(utf8_path(left));
    right_titles = xlsx::sheet_titles(utf8_path(right));
  } catch (const std::exception&) {
    // The run loads the workbooks again and reports the failure as the window does.
    return pairs;
  }
  return cli::default_pairs(left_titles, right_titles);
}

// The whole program but for the last resort below.
int run(int argc, char** argv) {
  using namespace tabvane;
  CLI::App app{"Compares sheet pairs of two .xlsx workbooks and writes a review workbook.",
               "tabvane-cli"};
  // The options below bind to these locals by reference and parse() fills them. An empty output,
  // summary_path or carry_from later counts as not given.
  std::string left;
  std::string right;
  std::string output;
  std::vector<std::string> pair_texts;
  bool quiet = false;
  bool plain_changes = false;
  std::string summary_path;
  std::string carry_from;
  app.add_option("LEFT", left, "left workbook (.xlsx)")->required();
  app.add_option("RIGHT", right, "right workbook (.xlsx)")->required();
  app.add_option("-o,--output", output,
                 "result workbook: a new file or a regular file to replace (a link: its "
                 "target), never an input; default {yymmddHHMMSS}_tabvane_result.xlsx in the "
                 "current directory, numbered \" (2)\" and so on rather than replacing a file");
  // Without allow_extra_args(false) a vector option would go on taking arguments, so in "-p A::B
  // left.xlsx right.xlsx" it would swallow the two workbook names.
  app.add_option(
         "-p,--pair", pair_texts,
         "sheet pair \"LEFT::RIGHT[::THRESHOLD[::COLUMNS]]\", repeatable up to 32; THRESHOLD one "
         "of "
         "0.10 ... 1.00 (default 1.00), COLUMNS only with 1.00; default: every sheet of LEFT whose "
         "title names a sheet of RIGHT, at 1.00")
      ->allow_extra_args(false);
  app.add_flag("-q,--quiet", quiet, "print nothing but errors");
  app.add_flag("--plain-changes", plain_changes,
               "write changed cells \"old => new\" as plain text, without the removed and "
               "added characters in runs of their own");
  app.add_option("--summary-json", summary_path,
                 "also write FILE: per pair what is printed, skipped pairs with their reason and "
                 "the saved path, as JSON; written only when the result workbook was saved");
  app.add_option("--carry-from", carry_from,
                 "an earlier result workbook of tabvane (it may be the --output file): each "
                 "detail row takes check1, check2 and the reason (D, E, G) of the next row, in "
                 "order, of PREVIOUS's detail sheet of the same sheet pair (left and right sheet "
                 "names) whose joined texts (B, C) are both the same; a file that is no such "
                 "result is refused before the run. Adds to each printed pair the rows that "
                 "took marks and the open rows: differing rows whose check1 or check2 is "
                 "still empty")
      ->option_text("PREVIOUS");
  app.set_version_flag("--version", std::string(toolname) + "-cli " + std::string(version()));
  try {
    cli::Utf8Args args(argc, argv);
    app.parse(args.argc(), args.argv());
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version. exit() prints the fitting text and returns 0 for
    // those two; its various codes for real mistakes are all turned into 2.
    const int code = app.exit(e);
    return code == 0 ? 0 : exit_error;
  }

  remove_pending_on_signals();
  const bool default_name = output.empty();
  if (default_name) {
    // A run on 31 January 2025 at 09:45:02 gives 250131094502_tabvane_result.xlsx, a relative name
    // and so in the current directory.
    output = local_time_text("%y%m%d%H%M%S") + "_" + std::string(toolname) + "_result.xlsx";
  } else {
    // Only a name the user typed is checked here, against both inputs. The --carry-from file is
    // left out of the list because it may be the output itself.
    const std::string refused =
        output::refusal(utf8_path(output), {utf8_path(left), utf8_path(right)});
    if (!refused.empty()) {
      std::cerr << "tabvane-cli: e: " << shown(refused) << "\n";
      return exit_error;
    }
  }
  try {
    // The run takes no pair list as an argument but reads this shared one, so it has to be filled
    // before tabvane_run_with.
    shdata = pair_list(pair_texts, left, right);
  } catch (const cli::PairOptionError& e) {
    std::cerr << "tabvane-cli: " << shown(e.what()) << "\n";
    return exit_error;
  }
  // Settled before the comparison, so that an unusable summary path ends the program while no
  // result workbook has been written yet.
  if (!summary_path.empty() &&
      !cli::summary_path_usable(summary_path, output, left, right, carry_from))
    return exit_error;

  // Read whole now: the run may replace this very file with the new result.
  std::optional<PreviousResult> previous;
  if (!carry_from.empty()) {
    try {
      previous = read_previous_result(carry_from);
    } catch (const CarryError& e) {
      std::cerr << "tabvane-cli: e: --carry-from: " << e.what() << "\n";
      return exit_error;
    }
  }

  // With stderr redirected to a file the count is dropped too, since its carriage returns would
  // only clutter the log.
  const bool show_progress = !quiet && stderr_is_terminal();
  RunProgress progress;
  if (show_progress) {
    progress = [](std::size_t done, std::size_t total) {
      // The carriage return makes each count overwrite the one before. After the last pair the
      // line is erased, so that later messages start on an empty one.
      std::fprintf(stderr, "\rtabvane-cli: %zu/%zu pairs", done, total);
      if (done == total) std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
    };
    progress(0, shdata.size());
  }

  // The default name never replaces a file: the writer takes the first free
  // numbered name at the moment of the move.
  RunIo io = xlsx_run_io();
  io.plain_changes = plain_changes;
  io.save_new = default_name;
  // The run gets a pointer into `previous`, which therefore must stay alive and unchanged until
  // tabvane_run_with has returned.
  if (previous) io.carry = &*previous;
  RunReport report;
  try {
    report = tabvane_run_with(io, output, left, right, progress);
  } catch (const std::exception& e) {
    // The count may still stand on the current line without a line end; the message would
    // otherwise be appended to it.
    if (show_progress) std::fputs("\n", stderr);
    std::cerr << "tabvane-cli: e: " << shown(e.what()) << "\n";
    return exit_error;
  }
  // Printed even with --quiet and before the result is looked at, so the reasons also appear when
  // the run ends without a workbook.
  for (const SkippedPair& skipped : report.skipped) {
    std::cerr << "tabvane-cli: " << shown(skipped.sheet) << " skipped: " << shown(skipped.reason);
    if (skipped.sheet_missing) std::cerr << "; " << sheet_missing_text;
    std::cerr << "\n";
  }
  // The result text is either a path or a failure marked by "e: " at its very start; rfind with
  // position 0 tests just that prefix.
  if (report.result.rfind("e: ", 0) == 0) {
    std::cerr << "tabvane-cli: " << shown(report.result);
    if (!report.error_detail.empty()) std::cerr << " (" << shown(report.error_detail) << ")";
    std::cerr << "\n";
    return exit_error;
  }
  // Can differ from `output`: a default name that is taken gets a number, so everything below uses
  // this path.
  const std::filesystem::path& saved = report.saved;
  if (!summary_path.empty() && !cli::write_summary(summary_path, report, saved)) return exit_error;

  // Summed outside the quiet checks, because the exit status depends on it even when nothing is
  // printed.
  std::int64_t flagged = 0;
  for (const PairOutcome& pair : report.pairs) {
    flagged += pair.flagged_rows;
    if (pair.columns_unparsed && !quiet) {
      std::cerr << "tabvane-cli: " << shown(pair.sheet)
                << ": the column text cannot be parsed; every "
                << "column was used as a key and a compare column\n";
    }
    if (!quiet) {
      std::cout << shown(pair.sheet) << ": " << shown(pair.left_name) << " (" << pair.left_rows
                << " rows) / " << shown(pair.right_name) << " (" << pair.right_rows
                << " rows): " << pair.flagged_rows << " differing rows (" << pair.changed_rows
                << " changed, " << pair.left_only_rows << " left only, " << pair.right_only_rows
                << " right only; " << pair.unchanged_rows << " unchanged)";
      if (previous) {
        if (pair.carried_sheet.empty()) {
          std::cout << "; nothing carried (no such pair in the previous result)";
        } else {
          std::cout << "; marks carried to " << pair.carried_rows << " rows from "
                    << pair.carried_sheet;
        }
        std::cout << ", " << pair.open_rows << " open";
      }
      std::cout << "\n";
    }
  }
  if (!quiet) {
    // The error code overload does not throw; if the path cannot be made absolute, it is printed
    // as saved.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(saved, ec);
    std::cout << "saved: " << shown_path(ec ? saved : absolute) << "\n";
  }
  // A skipped pair outranks differences: with one pair skipped and five rows flagged in another
  // the status is 2, not 1, although the workbook was saved.
  if (!report.skipped.empty()) return exit_error;
  return flagged > 0 ? exit_differs : exit_same;
}

}  // namespace

// What no step above catches (running out of memory, say) ends the program
// with the error status and one line rather than with an abort.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "tabvane-cli: e: " << shown(e.what()) << "\n";
  } catch (...) {
    std::cerr << "tabvane-cli: e: unexpected error\n";
  }
  return exit_error;
}
