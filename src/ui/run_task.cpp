// Submit, the background task that runs the comparison, and its messages.
#include "ui/run_task.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "report/carry.h"
#include "report/run.h"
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

// The previous result the next task carries the marks of: set on the GUI
// thread before the task starts, taken (and cleared) by the task at its start.
std::string carry_from;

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

// The message box text for a run: the line for its driver result, then one
// line per pair that was not compared and per pair whose column text could
// not be read, and for a failure what caused it.
std::string outcome_text(const RunReport& report, const std::string& left,
                         const std::string& right) {
  const std::string& result = report.result;
  const bool failed = result.find("e:") != std::string::npos;
  std::string text = failed ? result + ", " + left + ", " + right : result + " に保存しました";
  const auto pair_line = [&text](const std::string& sheet, const std::string& left_name,
                                 const std::string& right_name) {
    text += "\n" + sheet + " (" + left_name + " / " + right_name + ")";
  };
  for (const SkippedPair& pair : report.skipped) {
    pair_line(pair.sheet, pair.left_name, pair.right_name);
    text += " not compared: " + pair.reason;
  }
  for (const PairOutcome& pair : report.pairs) {
    if (!pair.columns_unparsed) continue;
    pair_line(pair.sheet, pair.left_name, pair.right_name);
    text += ": " + unread_columns_text(pair);
  }
  if (!report.carried_from.empty()) {
    text += "\nmarks carried from " + report.carried_from + ":";
    for (const PairOutcome& pair : report.pairs) {
      pair_line(pair.sheet, pair.left_name, pair.right_name);
      text += pair.carried_sheet.empty()
                  ? ": nothing carried (no such pair in the previous result)"
                  : ": marks carried to " + std::to_string(pair.carried_rows) + " rows from " +
                        pair.carried_sheet;
      text += ", " + std::to_string(pair.open_rows) + " open";
    }
  }
  if (failed && !report.error_detail.empty()) text += "\n" + report.error_detail;
  return text;
}

RunReport failure_report(std::string result) {
  RunReport report;
  report.result = std::move(result);
  return report;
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

void on_carry_click() {
  if (thread_running) {
    seam.message(std::string(toolname), "処理中です");
    return;
  }
  const std::string previous = seam.open_file();
  if (previous.empty()) return;
  carry_from = previous;
  on_button_click();
}

std::unique_ptr<QMenu> make_submit_menu() {
  auto menu = std::make_unique<QMenu>(root);
  QObject::connect(
      menu->addAction(QStringLiteral("Submit carrying marks from a previous result...")),
      &QAction::triggered, root, [] { on_carry_click(); });
  return menu;
}

void long_running_task() {
  std::string left;
  std::string right;
  try {
    int lines = 0;
    std::string carry;
    on_gui([&] {
      left = entry1->text().toStdString();
      right = entry2->text().toStdString();
      lines = dp3->count();
      carry = std::exchange(carry_from, std::string());
    });
    std::optional<PreviousResult> previous;
    std::string unusable;
    if (!left.empty() && !right.empty() && lines > 0 && !carry.empty()) {
      // Read whole before anything is written: the result may replace it.
      try {
        previous = read_previous_result(carry);
      } catch (const CarryError& e) {
        unusable = e.what();
      }
    }
    if (!unusable.empty()) {
      show_message(outcome_text(failure_report("e: " + unusable), left, right));
    } else if (!left.empty() && !right.empty() && lines > 0) {
      const SaveRequest request{
          "xlsx", {"Excel files (*.xlsx)", "All files (*.*)"}, default_save_name(local_now())};
      std::string sname;
      on_gui([&] { sname = seam.save_file(request); });
      if (!sname.empty()) {
        const std::string refused =
            output::refusal(utf8_path(sname), {utf8_path(left), utf8_path(right)});
        const RunReport report =
            !refused.empty() ? failure_report("e: " + refused)
            : previous ? seam.run_carrying(sname, left, right, start_title_progress(), *previous)
                       : seam.run(sname, left, right, start_title_progress());
        const bool saved = report.result.find("e:") == std::string::npos;
        show_message(outcome_text(report, left, right), saved ? report.result : std::string());
      }
    }
  } catch (const std::exception& failure) {
    // A failure the comparison run did not turn into a driver result: the
    // user still learns that nothing was saved.
    try {
      show_message(outcome_text(failure_report(std::string("e: ") + failure.what()), left, right));
    } catch (...) {
    }
  } catch (...) {
    try {
      show_message(outcome_text(failure_report("e: unexpected failure"), left, right));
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
