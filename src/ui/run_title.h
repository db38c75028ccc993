// The window title during a comparison run: what the run is working on.
#pragma once

#include <cstddef>
#include <string>

#include "report/run.h"

namespace tabvane {

// The title after `done` of `total` pairs: "tabvane - sh03 (4/6)" while the
// pair sh03 is compared, "tabvane - saving" once every pair is done.
std::string progress_title(std::size_t done, std::size_t total);

// The title while the run loads both workbooks, "tabvane - loading".
std::string loading_title();

// Shows the loading title and returns the progress callback of the run that
// follows. Both hand the title to the GUI thread without waiting for it, so
// the run never blocks on the window.
RunProgress start_title_progress();

// Gives the window its plain title back. GUI thread only.
void restore_title();

}  // namespace tabvane
