// The desktop program's command line: `tabvane [LEFT.xlsx [RIGHT.xlsx]]`,
// `--help` and `--version`, read before any GUI exists.
#pragma once

#include <string>
#include <vector>

namespace tabvane {

// What the command line asks for.
struct StartRequest {
  enum class Action { open, help, version, usage_error };
  Action action = Action::open;
  std::vector<std::string> paths;  // open: the left, then the right workbook (at most two)
  std::string error;               // usage_error: what is wrong, one line
};

// Reads the arguments after the program name. "--" ends the options; any other
// argument that begins with "-" (but "-" alone) is an option.
StartRequest parse_start_arguments(const std::vector<std::string>& args);

// The text of --help, and the short usage printed after a wrong command line.
std::string start_help();
std::string start_usage();

// Picks the given workbooks as the Browse buttons would: the first for the
// left side, the second for the right; a relative path is taken from the
// current directory, an empty one picks nothing. Needs the window; GUI thread.
void open_start_files(const std::vector<std::string>& paths);

}  // namespace tabvane
