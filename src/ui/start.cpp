// Reads the desktop program's command line and picks the workbooks it names.
#include "ui/start.h"

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <cstddef>

#include "ui/pick.h"

namespace tabvane {

StartRequest parse_start_arguments(const std::vector<std::string>& args) {
  StartRequest request;
  // True until "--" is seen; after it, even "-a.xlsx" is taken as a path.
  bool options = true;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      // Returns at once, so the first deciding argument wins: "--help --bad" prints the help,
      // while "--bad --help" is a usage error.
      return {StartRequest::Action::help, {}, {}};
    } else if (options && arg == "--version") {
      return {StartRequest::Action::version, {}, {}};
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // The size test lets "-" alone fall through to the paths.
      return {StartRequest::Action::usage_error, {}, "unknown option '" + arg + "'"};
    } else if (request.paths.size() == 2) {
      return {StartRequest::Action::usage_error, {}, "at most two workbooks: LEFT.xlsx RIGHT.xlsx"};
    } else {
      request.paths.push_back(arg);
    }
  }
  return request;
}

std::string start_usage() {
  return "Usage: tabvane [--help] [--version] [LEFT.xlsx [RIGHT.xlsx]]\n";
}

std::string start_help() {
  return "Usage: tabvane [LEFT.xlsx [RIGHT.xlsx]]\n"
         "\n"
         "Opens the window that compares sheet pairs of two .xlsx workbooks and\n"
         "writes a review workbook. A workbook given here is picked as that side's\n"
         "Browse button picks it: LEFT.xlsx for the left side, RIGHT.xlsx for the\n"
         "right.\n"
         "\n"
         "Options:\n"
         "  -h, --help     print this help and exit\n"
         "      --version  print the version and exit\n"
         "\n"
         "The same comparison without a window: tabvane-cli --help.\n"
         "Manual pages: tabvane(1), tabvane-cli(1).\n";
}

void open_start_files(const std::vector<std::string>& paths) {
  const PickSide sides[] = {PickSide::left, PickSide::right};
  // The bound of 2 keeps the index inside `sides` for a longer list.
  for (std::size_t i = 0; i < paths.size() && i < 2; ++i) {
    // Skipping keeps the positions: "" followed by "R.xlsx" picks only the right side.
    if (paths[i].empty()) continue;
    const QString given = QString::fromStdString(paths[i]);
    // Made absolute against the current directory, then tidied as text: in /data/x, "../b.xlsx"
    // becomes "/data/b.xlsx". Symbolic links are not resolved, and the file need not exist for
    // this step.
    pick_workbook(sides[i], QDir::cleanPath(QFileInfo(given).absoluteFilePath()).toStdString());
  }
}

}  // namespace tabvane
