// Opens the real window with two workbooks picked and one pair added, for
// the screenshot script (scripts/screenshot). Given a result path, it also
// submits, saves the comparison there and waits for the message at the end.
// Prints "ready X Y WIDTH HEIGHT" (what to capture, screen coordinates) once
// everything is shown.
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <string>

#include "ui/pair_list.h"
#include "ui/pick.h"
#include "ui/run_task.h"
#include "ui/seam.h"
#include "ui/window.h"

namespace {

// Prints the rectangle that holds the window and, when shown, the message.
void print_ready(const QWidget* message) {
  QRect area = tabvane::root->frameGeometry();
  if (message != nullptr) area = area.united(message->frameGeometry());
  std::printf("ready %d %d %d %d\n", area.x(), area.y(), area.width(), area.height());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s LEFT.xlsx RIGHT.xlsx [RESULT.xlsx]\n", argv[0]);
    return 2;
  }
  static std::string picks[2] = {argv[1], argv[2]};
  static std::string result = argc == 4 ? argv[3] : "";
  static int next = 0;
  tabvane::seam.open_file = [] { return next < 2 ? picks[next++] : std::string(); };
  tabvane::seam.save_file = [](const tabvane::SaveRequest&) { return result; };
  tabvane::build_window();
  tabvane::root->move(40, 40);
  tabvane::root->show();
  tabvane::select_file1(tabvane::entry1);
  tabvane::select_file2(tabvane::entry2);
  while (tabvane::pick_pending()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  tabvane::on_button_add();
  if (result.empty()) {
    QTimer::singleShot(500, [] { print_ready(nullptr); });
    return QApplication::exec();
  }
  if (result == "--submit-menu") {
    // Submit's context menu, open where a right click in Submit puts it.
    static std::unique_ptr<QMenu> menu = tabvane::make_submit_menu();
    const QPoint at = tabvane::button->rect().center();
    QTimer::singleShot(300, [at] {
      menu->popup(tabvane::button->mapToGlobal(at));
      QTimer::singleShot(500, [] { print_ready(menu.get()); });
    });
    return QApplication::exec();
  }
  tabvane::on_button_click();
  // Waits for the message box at the end of the run, then lets it settle.
  auto* poll = new QTimer(&app);
  QObject::connect(poll, &QTimer::timeout, [poll] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    poll->stop();
    // Below the window rather than over it, so that the picture shows both.
    const QRect window = tabvane::root->frameGeometry();
    box->move(window.left(), window.bottom() + 12);
    QTimer::singleShot(500, [box] { print_ready(box); });
  });
  poll->start(50);
  return QApplication::exec();
}
