// Submit and the background comparison run.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

class QMenu;

namespace tabvane {

// The busy flag: set by Submit on the GUI thread, cleared by the background
// task as its very last step.
extern std::atomic<bool> thread_running;

// The default save name for the local time `when`: "yymmddHHMMSS_tabvane_result.xlsx".
std::string default_save_name(const std::tm& when);

// Submit: unless busy, disables the controls and starts the background task.
void on_button_click();

// Submit carrying the reviewers' marks of a previous result (the context menu
// of Submit): unless busy, asks for the previous result with the open-file
// dialog and, when one is chosen, goes on as Submit; the task then reads it
// whole (and says why, when it is no result) before the save dialog, and
// the run carries its marks. Cancelling the dialog changes nothing.
void on_carry_click();

// The context menu of Submit, with its one action "Submit carrying marks
// from a previous result..." (on_carry_click).
std::unique_ptr<QMenu> make_submit_menu();

// The background task: asks for the save path, refuses one that names an input
// or something other than a regular file, runs the comparison, shows the
// outcome and gives the controls back. Runs off the GUI thread.
void long_running_task();

}  // namespace tabvane
