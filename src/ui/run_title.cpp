// Carries the comparison run's progress into the window title.
#include "ui/run_title.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <cstdio>

#include "support/constants.h"
#include "ui/window.h"

namespace tabvane {

namespace {

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Queues `title` for the window; the caller goes on at once.
void post_title(const std::string& title) {
  // Queued on qApp, the lambda runs later in the GUI thread's event loop, so the background run
  // may call this. It holds its own copy of the title because the caller's string may be gone by
  // then.
  QMetaObject::invokeMethod(
      qApp,
      [title] {
        if (root != nullptr) root->setWindowTitle(qt_text(title));
      },
      Qt::QueuedConnection);
}

}  // namespace

std::string progress_title(std::size_t done, std::size_t total) {
  // Tested first so that the count below never passes the total; 0 of 0 also reads as saving.
  if (done >= total) return std::string(toolname) + " - saving";
  char sheet[32];
  std::snprintf(sheet, sizeof sheet, "%02zu", done);
  return std::string(toolname) + " - sh" + sheet + " (" + std::to_string(done + 1) + "/" +
         std::to_string(total) + ")";
}

std::string loading_title() { return std::string(toolname) + " - loading"; }

RunProgress start_title_progress() {
  post_title(loading_title());
  // The callback captures nothing, so it stays valid after this function returns.
  return [](std::size_t done, std::size_t total) { post_title(progress_title(done, total)); };
}

void restore_title() {
  if (root != nullptr) root->setWindowTitle(qt_text(std::string(toolname)));
}

}  // namespace tabvane
