// Submit, the background task that runs the comparison, and its messages.
#include "ui/run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <exception>
#include <filesystem>
#include <functional>
#include <thread>

#include "report/texts.h"
#include "support/constants.h"
#include "support/local_time.h"
#include "support/output_path.h"
#include "ui/result_buttons.h"
#include "ui/run_title.h"
#include "ui/seam.h"
#include "ui/window.h"

namespace tabvane {

std::atomic<bool> thread_running{false};

namespace {

// Runs `operation` on the GUI thread and waits for it; an exception it throws
// is thrown again here.
void on_gui(const std::function<void()>& operation) {
  if (QThread::currentThread() == qApp->thread()) {
    operation();
    return;
  }
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      qApp,
      [&] {
        try {
          operation();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

// The message box text for a driver result.
std::string outcome_text(const std::string& result, const std::string& left,
                         const std::string& right) {
  if (result.find("e:") != std::string::npos) return result + ", " + left + ", " + right;
  return result + " に保存しました";
}

// Shows the end-of-run message box titled with the tool's name, under the
// plain window title, and waits until it is dismissed. A `saved` result is
// offered beside OK.
void show_message(const std::string& text, const std::string& saved = {}) {
  on_gui([&] {
    restore_title();
    offer_result(saved);
    try {
      seam.message(std::string(toolname), text);
    } catch (...) {
      offer_result({});
      throw;
    }
    offer_result({});
  });
}

// Sets the controls a run takes away: the lists to `lists`, the buttons to `buttons`.
void set_run_controls(State lists, State buttons) {
  for (QComboBox* list : {dp1, dp2, dp3, dropdown}) set_state(list, lists);
  for (QPushButton* push : {button, button3, button4}) set_state(push, buttons);
}

// Gives the controls back after a run.
void restore_controls() {
  set_state(entry3,
            dropdown->currentText() == QLatin1String("1.00") ? State::normal : State::disabled);
  set_run_controls(State::read_only, State::normal);
  restore_title();
}

}  // namespace

std::string default_save_name(const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M%S", &when);
  return std::string(stamp) + "_" + std::string(toolname) + "_result.xlsx";
}

void on_button_click() {
  if (thread_running) {
    seam.message(std::string(toolname), "処理中です");
    return;
  }
  thread_running = true;
  set_state(entry3, State::disabled);
  set_run_controls(State::disabled, State::disabled);
  // Detached: the task never keeps the process alive; closing the window ends it.
  std::thread(long_running_task).detach();
}

void long_running_task() {
  std::string left;
  std::string right;
  try {
    int lines = 0;
    on_gui([&] {
      left = entry1->text().toStdString();
      right = entry2->text().toStdString();
      lines = dp3->count();
    });
    if (!left.empty() && !right.empty() && lines > 0) {
      const SaveRequest request{
          "xlsx", {"Excel files (*.xlsx)", "All files (*.*)"}, default_save_name(local_now())};
      std::string sname;
      on_gui([&] { sname = seam.save_file(request); });
      if (!sname.empty()) {
        const std::string refused =
            output::refusal(utf8_path(sname), {utf8_path(left), utf8_path(right)});
        const std::string result = refused.empty()
                                       ? seam.run(sname, left, right, start_title_progress())
                                       : "e: " + refused;
        const bool saved = result.find("e:") == std::string::npos;
        show_message(outcome_text(result, left, right), saved ? result : std::string());
      }
    }
  } catch (const std::exception& failure) {
    // A failure the comparison run did not turn into a driver result: the
    // user still learns that nothing was saved.
    try {
      show_message(outcome_text(std::string("e: ") + failure.what(), left, right));
    } catch (...) {
    }
  } catch (...) {
    try {
      show_message(outcome_text("e: unexpected failure", left, right));
    } catch (...) {
    }
  }
  try {
    on_gui(restore_controls);
  } catch (...) {
  }
  thread_running = false;
}

}  // namespace tabvane
