// Submit and the background comparison run.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

namespace tabvane {

// The busy flag: set by Submit on the GUI thread, cleared by the background
// task as its very last step.
extern std::atomic<bool> thread_running;

// The default save name for the local time `when`: "yymmddHHMMSS_tabvane_result.xlsx".
std::string default_save_name(const std::tm& when);

// Submit: unless busy, disables the controls and starts the background task.
void on_button_click();

// The background task: asks for the save path, refuses one that names an input
// or something other than a regular file, runs the comparison, shows the
// outcome and gives the controls back. Runs off the GUI thread.
void long_running_task();

}  // namespace tabvane
