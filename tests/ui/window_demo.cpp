// Opens the real window with two workbooks picked and one pair added, for
// the screenshot script (scripts/screenshot); prints "ready" once shown.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <string>

#include "ui/pair_list.h"
#include "ui/pick.h"
#include "ui/seam.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s LEFT.xlsx RIGHT.xlsx\n", argv[0]);
    return 2;
  }
  static std::string picks[2] = {argv[1], argv[2]};
  static int next = 0;
  tabvane::seam.open_file = [] { return next < 2 ? picks[next++] : std::string(); };
  tabvane::build_window();
  tabvane::root->show();
  tabvane::select_file1(tabvane::entry1);
  tabvane::select_file2(tabvane::entry2);
  while (tabvane::pick_pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  tabvane::on_button_add();
  QTimer::singleShot(500, [] {
    std::puts("ready");
    std::fflush(stdout);
  });
  return QApplication::exec();
}
