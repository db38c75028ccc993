// The two buttons beside OK in the message after a saved run: "Open result"
// and "Show in folder".
#pragma once

#include <functional>
#include <string>

class QMessageBox;

namespace tabvane {

// Opens a file or a folder with the system's default application; whether it
// was handed over. Replaceable by tests.
extern std::function<bool(const std::string& path)> open_location;

// Makes the message boxes shown from now on offer the saved result at `path`;
// "" offers nothing again. GUI thread only.
void offer_result(const std::string& path);

// The saved result that a message box shown now offers, or "".
const std::string& offered_result();

// Adds "Open result" and "Show in folder" beside OK when a result is offered:
// they open the result and its folder with open_location, and the message
// stays until it is dismissed. Nothing is added when no result is offered.
void add_result_buttons(QMessageBox& box);

}  // namespace tabvane
