// The desktop program: writes the start line to the log and opens the window.
#include <QApplication>

#include "support/dlog.h"
#include "support/pending_file.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  tabvane::dlog("-, --- start");
  tabvane::remove_pending_on_signals();
  QApplication app(argc, argv);
  return tabvane::tabvane_gui();
}
