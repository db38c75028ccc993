// The run with its loading and writing replaceable, so that tests can run it
// on workbooks held in memory and watch what it writes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "report/carry.h"
#include "report/run.h"
#include "xlsx/read/workbook_reader.h"
#include "xlsx/write/workbook_writer.h"

namespace tabvane {

// The workbooks that `load` returns are asked for sheets from a second
// thread, one pair ahead of the run's own.
struct RunIo {
  std::function<std::unique_ptr<xlsx::Workbook>(const std::filesystem::path&)> load;
  std::function<std::unique_ptr<xlsx::WorkbookWriter>()> create;
  // Changed cells as plain texts, without runs of removed and added characters.
  bool plain_changes = false;
  // Save with WorkbookWriter::save_new: never replace a file, take the first
  // free numbered name at the moment of the move. The log's save line then
  // names that file, so it is written once the move is made (before the
  // error line when the save fails).
  bool save_new = false;
  // A previous result, read whole, whose reviewers' marks the detail rows
  // take where their joined texts are the same (see carry.h); null: none.
  const PreviousResult* carry = nullptr;
};

// The reader and writer of the xlsx layer.
RunIo xlsx_run_io();

// The run over `shdata` with `io`.
RunReport tabvane_run_with(const RunIo& io, const std::string& sname, const std::string& fname1,
                           const std::string& fname2, const RunProgress& progress = {});

// Sets the process-wide column selection from a pair's column text; after a
// text that cannot be parsed, every column is a key and a compare column.
// Returns whether the text parsed.
bool set_column_selection(const std::string& col);

}  // namespace tabvane
