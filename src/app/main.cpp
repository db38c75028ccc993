// The desktop program: reads its command line, writes the start line to the
// log and opens the window with the workbooks it names.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "support/constants.h"
#include "support/dlog.h"
#include "support/pending_file.h"
#include "ui/start.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  // Read before the GUI exists, so that --help and --version need no display.
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  tabvane::StartRequest request = tabvane::parse_start_arguments(args);
  switch (request.action) {
    case tabvane::StartRequest::Action::help:
      std::fputs(tabvane::start_help().c_str(), stdout);
      return 0;
    case tabvane::StartRequest::Action::version:
      std::printf("%s %s\n", std::string(tabvane::toolname).c_str(),
                  std::string(tabvane::version()).c_str());
      return 0;
    case tabvane::StartRequest::Action::usage_error:
      std::fprintf(stderr, "tabvane: %s\n%s", request.error.c_str(),
                   tabvane::start_usage().c_str());
      return 2;
    case tabvane::StartRequest::Action::open:
      break;
  }
  tabvane::dlog("-, --- start");
  tabvane::remove_pending_on_signals();
  QApplication app(argc, argv);
#ifdef _WIN32
  // argv is in the ANSI code page there; Qt reads the command line as UTF-16.
  std::vector<std::string> wide;
  const QStringList qt_args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < qt_args.size(); ++i) wide.push_back(qt_args[i].toStdString());
  request = tabvane::parse_start_arguments(wide);
#endif
  return tabvane::tabvane_gui(request.paths);
}
