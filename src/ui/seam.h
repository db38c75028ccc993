// The window's dialogs, message boxes and comparison run as replaceable function objects.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/carry.h"
#include "report/run.h"

namespace tabvane {

// What the save dialog is asked to show.
struct SaveRequest {
  std::string default_suffix;        // added to a typed name without one, "xlsx"
  std::vector<std::string> filters;  // file types in order, "Excel files (*.xlsx)"
  std::string initial_name;          // the default save name
};

// The process-wide seam. The defaults are the real ones (QFileDialog,
// QMessageBox, the workbook reader, the comparison run `tabvane`); tests
// replace them. Every member but `sheet_titles` and `run` is called on the
// GUI thread only.
struct Seam {
  // Open-file dialog; the chosen path, or "" when cancelled.
  std::function<std::string()> open_file;
  // Save-file dialog; the chosen path, or "" when cancelled.
  std::function<std::string(const SaveRequest&)> save_file;
  // Modal information message box with one OK button (and the buttons of
  // result_buttons.h while a saved result is offered); returns when dismissed.
  std::function<void(const std::string& title, const std::string& text)> message;
  // The comparison run (save path, left path, right path, progress) -> its
  // report, whose `result` is the driver result. Called on the background
  // task; `progress` may be called from it.
  std::function<RunReport(const std::string&, const std::string&, const std::string&,
                          const RunProgress&)>
      run;
  // The worksheet titles of the workbook at a path, in order; throws when it
  // cannot be read. Called on a loading thread, never on the GUI thread.
  std::function<std::vector<std::string>(const std::string& path)> sheet_titles;
  // The comparison run as `run`, carrying the reviewers' marks of a
  // previous result read whole (report/carry.h). Called on the background task.
  std::function<RunReport(const std::string&, const std::string&, const std::string&,
                          const RunProgress&, const PreviousResult&)>
      run_carrying;
};

extern Seam seam;

// The real implementations.
std::string qt_open_file();
std::string qt_save_file(const SaveRequest& request);
void qt_message(const std::string& title, const std::string& text);

}  // namespace tabvane
