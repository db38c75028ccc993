// Drives the real main window on the offscreen platform: start-up, pickers,
// threshold rule, Add/Del, Submit and the background run.
#include <zip.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/pairs.h"
#include "fixtures.h"
#include "report/run.h"
#include "support/constants.h"
#include "support/pending_file.h"
#include "ui/drop.h"
#include "ui/pair_list.h"
#include "ui/pick.h"
#include "ui/result_buttons.h"
#include "ui/run_task.h"
#include "ui/run_title.h"
#include "ui/seam.h"
#include "ui/start.h"
#include "ui/whole_text.h"
#include "ui/window.h"
#include "window_test.h"
#include "xlsx/read/workbook_reader.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace tabvane;

// Drives the main window in this process through replaced dialogs, and starts separate processes
// for start-up, the command line and closing. initTestCase writes the workbooks and points the
// dialogs at one shared Answers object; init resets the answers, the pair list and the run and
// title hooks and opens a new window before each test, and cleanup waits for background work. A
// test queues answers, clicks, waits for pick_pending or thread_running to drop, and reads
// widgets, messages, the log or the saved file. For the closing tests main turns this same program
// into the child process.
Q_DECLARE_METATYPE(tabvane::State)

namespace {

using test::async_timeout_ms;

// Starts the real program with `args` on the offscreen platform, its log
// going to `tmp`; false when it does not start.
bool start_offscreen(QProcess& app, const QString& tmp, const QStringList& args) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("TMPDIR"), tmp);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(TABVANE_APP_PATH), args);
  // True as soon as the process exists, which is earlier than its log or its window. Callers
  // therefore still have to poll for what they want to see.
  return app.waitForStarted();
}

// The report of a fake run whose driver result is `result`.
RunReport saved_at(const std::string& result) {
  RunReport report;
  report.result = result;
  return report;
}

// A latch that a fake comparison run waits on until the test opens it. With
// a `patience`, the waiter gives up after it, so that a window that waits for
// the latch on the GUI thread cannot hang the test.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // Tells the test that the worker has arrived. It is not cleared again, so one Gate reports one
  // arrival.
  bool entered = false;
  // Stays true after release, so a later enter_and_wait on the same gate passes straight through.
  bool open = false;
  std::optional<std::chrono::seconds> patience;

  // Runs on the worker's thread. The flag is raised under the mutex before the wait begins, and
  // the wait gives the mutex up, so has_entered can answer on the GUI thread while the worker is
  // held here.
  void enter_and_wait() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    if (patience) {
      // The predicate is tested before the first wait and after each wake-up. A release that came
      // earlier is therefore not missed, and a spurious wake-up does not let the run go on.
      changed.wait_for(lock, *patience, [this] { return open; });
    } else {
      changed.wait(lock, [this] { return open; });
    }
  }
  bool has_entered() {
    std::lock_guard lock(mutex);
    return entered;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// Records the window titles that `window` takes, and marks put in between.
class TitleLog : public QObject {
 public:
  // Installed as an event filter, the log sees title changes without the window knowing of it.
  // Create it after the window and let it go out of scope at the end of the test.
  explicit TitleLog(QWidget* window) : window_(window) { window->installEventFilter(this); }
  ~TitleLog() override {
    // The QPointer turns null when the window is destroyed first; without that check the
    // destructor would call into a deleted widget.
    if (!window_.isNull()) window_->removeEventFilter(this);
  }
  QStringList entries;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Qt sends this event after the new title is set, so windowTitle() already gives the new text.
    // Setting the title to the text it already has sends no event and adds no entry.
    if (watched == window_ && event->type() == QEvent::WindowTitleChange)
      entries << window_->windowTitle();
    // False passes the event on, so the window behaves as it would without the log.
    return false;
  }

 private:
  QPointer<QWidget> window_;
};

// The text of the tooltip that a hover at `position` of `widget` shows.
QString tooltip_at(QWidget* widget, const QPoint& position) {
  QToolTip::hideText();
  // The help event is sent directly, which avoids moving a real pointer and waiting for the hover
  // delay. It carries the position twice, in the widget's coordinates and in the screen's.
  QHelpEvent hover(QEvent::ToolTip, position, widget->mapToGlobal(position));
  QApplication::sendEvent(widget, &hover);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// Whether the application shows the busy cursor.
bool busy_cursor() {
  // A null pointer means that no override cursor is set, which is the normal state of the
  // application.
  const QCursor* cursor = QApplication::overrideCursor();
  return cursor != nullptr && cursor->shape() == Qt::BusyCursor;
}

// What the fake dialogs were asked and what they answer.
struct Answers {
  QStringList open_paths;  // answers of the open-file dialog, in order
  std::string save_path;   // answer of the save dialog ("" = cancel)
  std::vector<SaveRequest> save_requests;
  QStringList messages;  // "title|text" of every message box
  // The fake runs count here on the run's thread while the tests read it on the GUI thread.
  std::atomic<int> runs{0};
};

// The lambdas installed in the seam capture nothing and reach the answers of the running test
// object through this pointer. initTestCase has to set it before a dialog is asked for.
Answers* answers = nullptr;

// The text of the log file in the test's temporary directory.
QString log_text() {
  // The log file is shared by all tests of this process and keeps growing. Tests that look for new
  // lines take the text first and compare only what was added after that length.
  QFile file(QDir(qEnvironmentVariable("TMPDIR")).filePath(QStringLiteral("tabvane.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Chooses `text` in a drop-down list the way a user does: open it, move to the
// entry, press Return.
void choose(QComboBox* list, const QString& text) {
  const int index = list->findText(text);
  // A failing check in a helper returns from the helper alone. The test that called it goes on,
  // now marked as failed, with the list unchanged.
  QVERIFY2(index >= 0, qPrintable(text));
  list->showPopup();
  QAbstractItemView* view = list->view();
  QTRY_VERIFY(view->isVisible());
  view->setCurrentIndex(list->model()->index(index, 0));
  // Return on the open list goes the same way as a user's choice and emits activated, which
  // setCurrentIndex on the combo box itself does not do.
  QTest::keyClick(view, Qt::Key_Return);
  QTRY_VERIFY(!view->isVisible());
}

// The pair lines shown in dp3.
QStringList pair_lines() {
  QStringList lines;
  for (int i = 0; i < dp3->count(); ++i) lines << dp3->itemText(i);
  return lines;
}

// The grid cell (row, column, span) and outer spacing of a control.
struct Place {
  // The defaults mean "not found": row, column and padding of -1 and a span of 0 match no row of
  // the layout table, so a missing control fails the comparison.
  int row = -1, column = -1, span = 0, hpad = -1, vpad = -1;
};

// Each control sits in a small layout of its own inside a grid cell, and the margins of that
// layout are its outer spacing. The loop therefore looks for the cell layout that holds the
// control; grid items that are not layouts are passed over.
Place place_of(QWidget* control) {
  auto* grid = qobject_cast<QGridLayout*>(root->layout());
  Place found;
  for (int i = 0; grid != nullptr && i < grid->count(); ++i) {
    QLayout* cell = grid->itemAt(i)->layout();
    if (cell == nullptr || cell->indexOf(control) < 0) continue;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(i, &row, &column, &rows, &columns);
    const QMargins m = cell->contentsMargins();
    // One horizontal and one vertical value describe the spacing, so uneven margins cannot be
    // expressed. In that case the defaults stay and the layout test fails.
    if (m.left() == m.right() && m.top() == m.bottom())
      found = {row, column, columns, m.left(), m.top()};
  }
  return found;
}

}  // namespace

class TestWindow : public QObject {
  Q_OBJECT

 private:
  // Holds the workbooks, results and log of all tests and is deleted with its content when the
  // test object is destroyed.
  QTemporaryDir dir_;
  QString abc_;       // sheets A, B, C
  QString other_;     // sheets Sheet1, Sheet2
  QString not_xlsx_;  // a text file
  QString quarters_;  // four sheets whose long names share head and tail, in a deep folder
  QStringList quarter_names_;
  Answers answers_;

  QString path(const QString& name) const { return dir_.filePath(name); }
  void pick_left(const QString& file);
  void pick_right(const QString& file);
  void add_pairs(int count);

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startUpWritesLogAndShowsWindow();
  void startArguments_data();
  void startArguments();
  void startPicksWorkbooks_data();
  void startPicksWorkbooks();
  void programArguments_data();
  void programArguments();
  void programPicksItsArguments();
  void initialState();
  void layout_data();
  void layout();
  void listHeights();
  void thresholdRule();
  void programmaticThresholdKeepsColumnText();
  void pickGoodAndBadWorkbooks();
  void unreadableWorkbookSaysWhy_data();
  void unreadableWorkbookSaysWhy();
  void cancelledPickChangesNothing();
  void damagedSheetStillListsTitles();
  void addUpTo32();
  void addIgnoredWithoutSheet();
  void addStoresWholeColumnText();
  void delRenumbers();
  void delLastPairUnlocksBrowse();
  void submitWithNoPair();
  void cancelledSave();
  void successfulRun();
  void leftWorkbookDeleted();
  void endMessageListsWhatWasNotCompared();
  void controlsRestored_data();
  void controlsRestored();
  void submitWhileBusy();
  void runThatThrows();
  void closeDuringRunEndsProcess();
  void closeDuringSaveRemovesTheTemporaryFile();
  void saveOverAnInputIsRefused();
  void defaultSaveName();
  void saveDialogAddsSuffix();
  void resourcePathFallsBackToWorkingDirectory();
  void wholeTextTooltips();
  void openListsFitLongestLine();
  void pickLoadsOffGuiThread_data();
  void pickLoadsOffGuiThread();
  void laterPickWins();
  void titleFollowsRun();
  void progressDoesNotWaitForGui();
  void realRunTitles();
  void dropPicksWorkbook_data();
  void dropPicksWorkbook();
  void endMessageOffersSavedResult_data();
  void endMessageOffersSavedResult();
  void resultButtons_data();
  void resultButtons();
};

// The path is queued before the click because the fake dialog takes it while the click is handled.
// The wait then covers the background load of the sheet titles. An empty string in the queue acts
// as a cancelled dialog.
void TestWindow::pick_left(const QString& file) {
  answers_.open_paths << file;
  QTest::mouseClick(button1, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
}

void TestWindow::pick_right(const QString& file) {
  answers_.open_paths << file;
  QTest::mouseClick(button2, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
}

// Clicks as often as asked without checking that a pair was added, so it also serves the tests
// where Add has to be ignored.
void TestWindow::add_pairs(int count) {
  for (int i = 0; i < count; ++i) QTest::mouseClick(button3, Qt::LeftButton);
}

void TestWindow::initTestCase() {
  QVERIFY(dir_.isValid());
  // The log and every file of these tests stay in the test's own folder.
  QVERIFY(test::use_own_tmp(dir_.path()));
  abc_ = path(QStringLiteral("abc.xlsx"));
  other_ = path(QStringLiteral("other.xlsx"));
  not_xlsx_ = path(QStringLiteral("notes.xlsx"));
  // Sheet C has no rows at all and must still be offered in the sheet list. Apart from that the
  // sheets hold little, since most tests look at titles and controls rather than at cell contents.
  test::write_workbook(
      abc_.toStdString(),
      {{"A", {{"id", "name"}, {"1", "apple"}, {"2", "pear"}}}, {"B", {{"x"}}}, {"C", {}}});
  test::write_workbook(
      other_.toStdString(),
      {{"Sheet1", {{"id", "name"}, {"1", "apple"}, {"2", "plum"}}}, {"Sheet2", {{"y"}}}});
  QFile text(not_xlsx_);
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.write("this is not a workbook\n");
  text.close();
  const QString deep = path(QStringLiteral(
      "a folder with a rather long name/and another one below it/quarterly reports 2024"));
  QVERIFY(QDir().mkpath(deep));
  quarters_ = QDir(deep).filePath(QStringLiteral("売上集計表_2024年度_四半期別.xlsx"));
  std::vector<test::FixtureSheet> quarters;
  // The names differ in a single numeral between a long common head and a common tail. Shortened
  // for the pair list they can look alike, so only the whole text in a tooltip tells them apart.
  for (const char* q : {"第一", "第二", "第三", "第四"}) {
    const std::string name = std::string("売上集計表_2024年度_") + q + "四半期_東日本エリア";
    quarter_names_ << qs(name);
    quarters.push_back({name, {{"id"}, {"1"}}});
  }
  test::write_workbook(quarters_.toStdString(), quarters);

  answers = &answers_;
  seam.open_file = [] { return test::next_open_path(answers->open_paths); };
  // Keeps each request whole, so a test can check the suffix, filters and initial name that were
  // offered as well as the number of dialogs.
  seam.save_file = [](const SaveRequest& request) {
    answers->save_requests.push_back(request);
    return answers->save_path;
  };
  seam.message = [](const std::string& title, const std::string& text) {
    answers->messages << qs(title) + QLatin1Char('|') + qs(text);
  };
}

void TestWindow::init() {
  // A run still going from the test before would count into the answers that are about to be
  // reset.
  QVERIFY(!thread_running);
  shdata.clear();
  answers_.open_paths.clear();
  answers_.save_path.clear();
  answers_.save_requests.clear();
  answers_.messages.clear();
  answers_.runs = 0;
  // The real comparison with a counter in front. It and the title loader are put back before every
  // test, so a test may replace them without cleaning up. The save dialog and message lambdas are
  // installed once in initTestCase; a test that replaces one of those puts it back itself.
  seam.run = [](const std::string& sname, const std::string& fname1, const std::string& fname2,
                const RunProgress& progress) {
    ++answers->runs;
    return tabvane::tabvane_run(sname, fname1, fname2, progress);
  };
  seam.sheet_titles = load_sheet_titles;
  QVERIFY(test::show_new_window());
}

void TestWindow::cleanup() {
  // No task and no load may outlive its test.
  test::wait_until_idle();
}

void TestWindow::startUpWritesLogAndShowsWindow() {
  // The real program, in its own temporary folder: it writes the start line
  // and keeps running with its window open until it is closed.
  QTemporaryDir tmp;
  QProcess app;
  QVERIFY(start_offscreen(app, tmp.path(), {}));
  const QString log = QDir(tmp.path()).filePath(QStringLiteral("tabvane.log"));
  // The pattern is anchored at both ends and applied to the whole file, so a second line or text
  // before the start line fails it. Either kind of line ending is accepted.
  const QRegularExpression line(
      QStringLiteral(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d, \d{4,}, -, --- start\r?\n$)"));
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), async_timeout_ms);
  QFile file(log);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QVERIFY2(line.match(QString::fromUtf8(file.readAll())).hasMatch(), "one start line");
  // waitForFinished returns false when the time runs out, and here that is the good outcome.
  QVERIFY(!app.waitForFinished(500));  // still running: the event loop holds it
  app.kill();
  app.waitForFinished();
}

void TestWindow::startArguments_data() {
  using Action = StartRequest::Action;
  QTest::addColumn<QStringList>("args");
  // The action travels through the table as an int and is compared as an int again in
  // startArguments, so the nested enum needs no metatype of its own.
  QTest::addColumn<int>("action");
  QTest::addColumn<QStringList>("paths");
  QTest::addColumn<QString>("error");
  const int open = static_cast<int>(Action::open);
  const int help = static_cast<int>(Action::help);
  const int version = static_cast<int>(Action::version);
  const int wrong = static_cast<int>(Action::usage_error);
  QTest::addRow("none") << QStringList{} << open << QStringList{} << "";
  QTest::addRow("left") << QStringList{"a.xlsx"} << open << QStringList{"a.xlsx"} << "";
  QTest::addRow("left and right") << QStringList{"a.xlsx", "b.xlsx"} << open
                                  << QStringList{"a.xlsx", "b.xlsx"} << "";
  QTest::addRow("three") << QStringList{"a.xlsx", "b.xlsx", "c.xlsx"} << wrong << QStringList{}
                         << "at most two workbooks: LEFT.xlsx RIGHT.xlsx";
  QTest::addRow("help") << QStringList{"--help"} << help << QStringList{} << "";
  QTest::addRow("short help") << QStringList{"-h"} << help << QStringList{} << "";
  // Help wins wherever it stands: the path given before it is dropped from the request, and the
  // action is no longer open.
  QTest::addRow("help after a path")
      << QStringList{"a.xlsx", "--help"} << help << QStringList{} << "";
  QTest::addRow("version") << QStringList{"--version"} << version << QStringList{} << "";
  QTest::addRow("unknown long option")
      << QStringList{"a.xlsx", "--bogus"} << wrong << QStringList{} << "unknown option '--bogus'";
  QTest::addRow("unknown short option")
      << QStringList{"-x"} << wrong << QStringList{} << "unknown option '-x'";
  // Qt would normally take this option for itself. Here it is refused like any other unknown one,
  // and the error names the first unknown argument, not its value "xcb".
  QTest::addRow("Qt's own option")
      << QStringList{"-platform", "xcb"} << wrong << QStringList{} << "unknown option '-platform'";
  QTest::addRow("dash alone is a path") << QStringList{"-"} << open << QStringList{"-"} << "";
  // After the double dash even "--help" is a file name, which is the way to open a workbook whose
  // name begins with a dash.
  QTest::addRow("after --, paths only")
      << QStringList{"--", "-a.xlsx", "--help"} << open << QStringList{"-a.xlsx", "--help"} << "";
  // The empty string holds the left place. Dropping it would move b.xlsx to the left side.
  QTest::addRow("empty path kept in place")
      << QStringList{"", "b.xlsx"} << open << QStringList{"", "b.xlsx"} << "";
}

void TestWindow::startArguments() {
  QFETCH(QStringList, args);
  QFETCH(int, action);
  QFETCH(QStringList, paths);
  QFETCH(QString, error);
  std::vector<std::string> given;
  for (const QString& arg : args) given.push_back(arg.toStdString());
  // Parsing works on plain strings and opens nothing, so the names in the table need not exist.
  const StartRequest request = parse_start_arguments(given);
  QCOMPARE(static_cast<int>(request.action), action);
  QStringList got;
  for (const std::string& p : request.paths) got << qs(p);
  QCOMPARE(got, paths);
  QCOMPARE(qs(request.error), error);
}

void TestWindow::startPicksWorkbooks_data() {
  QTest::addColumn<QStringList>("paths");  // relative to the test folder when not absolute
  QTest::addColumn<QString>("left");       // the entry's text afterwards, relative likewise
  QTest::addColumn<QString>("right");
  QTest::addColumn<QStringList>("leftSheets");
  QTest::addColumn<QStringList>("rightSheets");
  QTest::addColumn<bool>("logged");  // the load failure line was written
  const QStringList abc = {"A", "B", "C"};
  const QStringList other = {"Sheet1", "Sheet2"};
  QTest::addRow("none") << QStringList{} << ""
                        << "" << QStringList{} << QStringList{} << false;
  QTest::addRow("left only") << QStringList{"abc.xlsx"} << "abc.xlsx"
                             << "" << abc << QStringList{} << false;
  QTest::addRow("left and right") << QStringList{"abc.xlsx", "other.xlsx"} << "abc.xlsx"
                                  << "other.xlsx" << abc << other << false;
  // The entry must show the tidied absolute path: "./tmp/../other.xlsx" turns into other.xlsx
  // directly in the test folder.
  QTest::addRow("relative with dots") << QStringList{"./tmp/../other.xlsx"} << "other.xlsx"
                                      << "" << other << QStringList{} << false;
  QTest::addRow("not a workbook") << QStringList{"notes.xlsx", "abc.xlsx"} << "notes.xlsx"
                                  << "abc.xlsx" << QStringList{} << abc << true;
  QTest::addRow("missing file") << QStringList{"abc.xlsx", "gone.xlsx"} << "abc.xlsx"
                                << "gone.xlsx" << abc << QStringList{} << true;
  // An empty left path leaves that side as if it had not been picked, while the second path still
  // goes to the right.
  QTest::addRow("empty left picks nothing") << QStringList{"", "other.xlsx"} << ""
                                            << "other.xlsx" << QStringList{} << other << false;
}

void TestWindow::startPicksWorkbooks() {
  QFETCH(QStringList, paths);
  QFETCH(QString, left);
  QFETCH(QString, right);
  QFETCH(QStringList, leftSheets);
  QFETCH(QStringList, rightSheets);
  QFETCH(bool, logged);
  const QString before_cwd = QDir::currentPath();
  // The table's relative paths count from here. The old directory is set again right after
  // open_start_files returns, before the loads are waited for, so the paths have to be made
  // absolute during that call.
  QVERIFY(QDir::setCurrent(dir_.path()));
  const QString log_before = log_text();
  std::vector<std::string> given;
  for (const QString& p : paths) given.push_back(p.toStdString());
  open_start_files(given);
  QVERIFY(QDir::setCurrent(before_cwd));
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);

  // Each side as after a Browse pick of the absolute path, or untouched.
  const auto check_side = [&](QLineEdit* entry, QComboBox* list, QPushButton* browse,
                              const QString& expected, const QStringList& sheets) {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    QCOMPARE(shown, sheets);
    // A successful load selects the first sheet; a failed one, like no pick at all, leaves nothing
    // selected.
    QCOMPARE(list->currentText(), sheets.isEmpty() ? QString() : sheets.first());
    QCOMPARE(state_of(browse), State::normal);
    // The state of the entry tells two empty lists apart: read_only for a side that was not
    // picked, disabled for a picked file even when its load failed.
    if (expected.isEmpty()) {
      QVERIFY(entry->text().isEmpty());
      QCOMPARE(state_of(entry), State::read_only);
    } else {
      QCOMPARE(entry->text(), path(expected));
      QCOMPARE(state_of(entry), State::disabled);
    }
  };
  check_side(entry1, dp1, button1, left, leftSheets);
  // A comparison that fails inside the lambda returns from the lambda alone, so the failure has to
  // be asked for before going on.
  if (QTest::currentTestFailed()) return;
  check_side(entry2, dp2, button2, right, rightSheets);
  if (QTest::currentTestFailed()) return;
  const QString added = log_text().mid(log_before.size());
  QCOMPARE(added.contains(QStringLiteral("が開けませんでした")), logged);
  QVERIFY(answers_.messages.isEmpty());
}

// The real program without a display: the command line is read before any
// GUI exists.
void TestWindow::programArguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("out");  // a line that stdout holds
  QTest::addColumn<QString>("err");  // a line that stderr holds
  const QString usage =
      QStringLiteral("Usage: tabvane [--help] [--version] [LEFT.xlsx [RIGHT.xlsx]]");
  QTest::addRow("help") << QStringList{"--help"} << 0 << "Usage: tabvane [LEFT.xlsx [RIGHT.xlsx]]"
                        << "";
  QTest::addRow("version") << QStringList{"--version"} << 0
                           << QStringLiteral("tabvane %1").arg(qs(std::string(version()))) << "";
  QTest::addRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                  << "tabvane: unknown option '--bogus'\n" + usage;
  QTest::addRow("three workbooks")
      << QStringList{"a.xlsx", "b.xlsx", "c.xlsx"} << 2 << ""
      << "tabvane: at most two workbooks: LEFT.xlsx RIGHT.xlsx\n" + usage;
}

void TestWindow::programArguments() {
  QFETCH(QStringList, args);
  QFETCH(int, exitCode);
  QFETCH(QString, out);
  QFETCH(QString, err);
  QTemporaryDir tmp;
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The platform variable is removed along with the display ones. If it stayed at offscreen, a GUI
  // created before the arguments are read could go unnoticed.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("TMPDIR"), tmp.path());
  app.setProcessEnvironment(env);
  app.start(QStringLiteral(TABVANE_APP_PATH), args);
  QVERIFY(app.waitForFinished(async_timeout_ms));
  const QString stdout_text = QString::fromUtf8(app.readAllStandardOutput());
  const QString stderr_text = QString::fromUtf8(app.readAllStandardError());
  QCOMPARE(app.exitStatus(), QProcess::NormalExit);
  // Checked with QVERIFY2 instead of QCOMPARE so that a wrong exit code prints what the program
  // wrote to stderr.
  QVERIFY2(app.exitCode() == exitCode, qPrintable(stderr_text));
  if (out.isEmpty()) {
    QVERIFY(stdout_text.isEmpty());
  } else {
    // Help prints more than its usage line, so the output has to contain the expected line; stderr
    // below has to match as a whole.
    QVERIFY2(stdout_text.contains(out + QLatin1Char('\n')), qPrintable(stdout_text));
  }
  if (err.isEmpty()) {
    QVERIFY2(stderr_text.isEmpty(), qPrintable(stderr_text));
  } else {
    QCOMPARE(stderr_text, err + QLatin1Char('\n'));
  }
  // Nothing started: no start line in the log.
  QVERIFY(!QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("tabvane.log"))));
}

void TestWindow::programPicksItsArguments() {
  // The real program given a relative left path that is no workbook and a
  // right workbook: it starts, and the left load fails with the log line
  // that names the absolute path, as a Browse pick of it would.
  QTemporaryDir tmp;
  QProcess app;
  app.setWorkingDirectory(dir_.path());
  // "notes.xlsx" is resolved against the child's working directory, which was set to the test
  // folder, while the right path is already absolute.
  QVERIFY(start_offscreen(app, tmp.path(), {QStringLiteral("notes.xlsx"), other_}));
  const QString log = QDir(tmp.path()).filePath(QStringLiteral("tabvane.log"));
  const QString failed =
      QStringLiteral("e, 指定されたファイル（%1）が開けませんでした").arg(not_xlsx_);
  QString text;
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        QFile file(log);
        text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        return text.contains(failed);
      }(),
      async_timeout_ms);
  // Exactly one failure: the right workbook, given in the same call, loaded without one.
  QCOMPARE(text.count(QStringLiteral("が開けませんでした")), 1);
  QVERIFY(text.contains(QStringLiteral("-, --- start")));
  QVERIFY(!app.waitForFinished(200));  // the window is open
  app.kill();
  app.waitForFinished();
}

void TestWindow::initialState() {
  QCOMPARE(root->windowTitle(), QStringLiteral("tabvane"));
  QStringList thresholds;
  for (int i = 0; i < dropdown->count(); ++i) thresholds << dropdown->itemText(i);
  // Nineteen values from 0.10 to 1.00 in steps of 0.05, written with two decimals because the pair
  // lines show this text as it is.
  QCOMPARE(thresholds, QStringList({"0.10", "0.15", "0.20", "0.25", "0.30", "0.35", "0.40", "0.45",
                                    "0.50", "0.55", "0.60", "0.65", "0.70", "0.75", "0.80", "0.85",
                                    "0.90", "0.95", "1.00"}));
  QCOMPARE(dropdown->currentText(), QStringLiteral("1.00"));
  // A drop-down list at rest is read_only, which still lets the user choose from it; buttons and
  // the column text rest at normal.
  QCOMPARE(state_of(dropdown), State::read_only);
  QCOMPARE(state_of(entry3), State::normal);
  QVERIFY(entry3->text().isEmpty());
  for (QLineEdit* entry : {entry1, entry2}) {
    QCOMPARE(state_of(entry), State::read_only);
    QVERIFY(entry->text().isEmpty());
  }
  for (QComboBox* list : {dp1, dp2, dp3}) {
    QCOMPARE(state_of(list), State::read_only);
    QCOMPARE(list->count(), 0);
    QVERIFY(list->currentText().isEmpty());
  }
  const QList<QPair<QPushButton*, QString>> buttons = {{button1, "Browse"},
                                                       {button2, "Browse"},
                                                       {button, "Submit"},
                                                       {button3, "Add"},
                                                       {button4, "Del"}};
  for (const auto& [push, caption] : buttons) {
    QCOMPARE(push->text(), caption);
    QCOMPARE(state_of(push), State::normal);
  }
  QVERIFY(!thread_running);
  // Fixed size: neither width nor height can change.
  QCOMPARE(root->minimumSize(), root->maximumSize());
}

void TestWindow::layout_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("span");
  QTest::addColumn<int>("chars");  // width in average characters, 0 = natural
  QTest::addColumn<int>("hpad");
  // Rows and columns count from 0. entry1 spans columns 0 and 1, the two columns that dp1 and dp2
  // share in row 2, and dp3 spans the first three columns of the last row.
  QTest::newRow("entry1") << "entry1" << 0 << 0 << 2 << 40 << 3;
  QTest::newRow("button1") << "button1" << 0 << 2 << 1 << 0 << 3;
  QTest::newRow("dropdown") << "dropdown" << 0 << 3 << 1 << 4 << 3;
  QTest::newRow("entry2") << "entry2" << 1 << 0 << 2 << 40 << 3;
  QTest::newRow("button2") << "button2" << 1 << 2 << 1 << 0 << 3;
  QTest::newRow("button") << "button" << 1 << 3 << 1 << 0 << 0;
  QTest::newRow("dp1") << "dp1" << 2 << 0 << 1 << 12 << 3;
  QTest::newRow("dp2") << "dp2" << 2 << 1 << 1 << 12 << 3;
  QTest::newRow("entry3") << "entry3" << 2 << 2 << 1 << 6 << 3;
  QTest::newRow("button3") << "button3" << 2 << 3 << 1 << 4 << 0;
  QTest::newRow("dp3") << "dp3" << 3 << 0 << 3 << 46 << 3;
  QTest::newRow("button4") << "button4" << 3 << 3 << 1 << 4 << 0;
}

void TestWindow::layout() {
  QFETCH(QString, name);
  QFETCH(int, row);
  QFETCH(int, column);
  QFETCH(int, span);
  QFETCH(int, chars);
  QFETCH(int, hpad);
  // The table holds names and not pointers because its rows are built before init creates the
  // window. The globals point to the current controls only now.
  const QHash<QString, QWidget*> controls = {
      {"entry1", entry1},     {"entry2", entry2}, {"entry3", entry3},   {"button1", button1},
      {"button2", button2},   {"button", button}, {"button3", button3}, {"button4", button4},
      {"dropdown", dropdown}, {"dp1", dp1},       {"dp2", dp2},         {"dp3", dp3}};
  QWidget* control = controls.value(name);
  QVERIFY(control != nullptr);
  const Place place = place_of(control);
  QCOMPARE(place.row, row);
  QCOMPARE(place.column, column);
  QCOMPARE(place.span, span);
  QCOMPARE(place.hpad, hpad);
  QCOMPARE(place.vpad, 3);
  // The width: the text area of `chars` average characters (or the caption)
  // plus the style's frame and padding, which stay below 40 pixels.
  const int text =
      chars > 0
          ? control->fontMetrics().averageCharWidth() * chars
          : control->fontMetrics().horizontalAdvance(qobject_cast<QPushButton*>(control)->text());
  // The lower bound makes sure the text fits. The upper one catches a control that was left at a
  // wider default size.
  QVERIFY2(control->width() >= text && control->width() < text + 40,
           qPrintable(QStringLiteral("width %1 for text %2").arg(control->width()).arg(text)));
  QCOMPARE(control->minimumWidth(), control->maximumWidth());
}

void TestWindow::listHeights() {
  // An opened threshold list shows 8 of its 19 values and scrolls.
  dropdown->showPopup();
  QAbstractItemView* view = dropdown->view();
  QTRY_VERIFY(view->isVisible());
  const int row = view->sizeHintForRow(0);
  QVERIFY(row > 0);
  // Whole division, so a row that is cut off at the bottom does not count.
  const int rows_shown = view->viewport()->height() / row;
  // Closed before the comparison, because a failing check returns at once and would leave the list
  // open.
  dropdown->hidePopup();
  QCOMPARE(rows_shown, 8);
  for (QComboBox* list : {dropdown, dp1, dp2, dp3}) QCOMPARE(list->maxVisibleItems(), 8);
}

void TestWindow::thresholdRule() {
  // activated is emitted for a user's choice even when the value stays the same. That is why the
  // third choice below, 1.00 again, counts and empties the column text.
  QSignalSpy chosen(dropdown, &QComboBox::activated);
  QTest::keyClicks(entry3, QStringLiteral("A:C"));
  QCOMPARE(entry3->text(), QStringLiteral("A:C"));

  // A threshold below 1.00 clears the column text and locks its entry; 1.00 unlocks the entry
  // without bringing the old text back.
  choose(dropdown, QStringLiteral("0.85"));
  QCOMPARE(dropdown->currentText(), QStringLiteral("0.85"));
  QVERIFY(entry3->text().isEmpty());
  QCOMPARE(state_of(entry3), State::disabled);

  choose(dropdown, QStringLiteral("1.00"));
  QVERIFY(entry3->text().isEmpty());
  QCOMPARE(state_of(entry3), State::normal);

  // Choosing the value already shown still empties the column text.
  QTest::keyClicks(entry3, QStringLiteral("B"));
  choose(dropdown, QStringLiteral("1.00"));
  QVERIFY(entry3->text().isEmpty());
  QCOMPARE(state_of(entry3), State::normal);
  QCOMPARE(chosen.count(), 3);
}

void TestWindow::programmaticThresholdKeepsColumnText() {
  // Only a user's choice runs on_change; a change by program does not.
  QSignalSpy chosen(dropdown, &QComboBox::activated);
  QTest::keyClicks(entry3, QStringLiteral("A"));
  // Index 0 is 0.10. Chosen by a user, it would have emptied and disabled the column entry.
  dropdown->setCurrentIndex(0);
  QCOMPARE(chosen.count(), 0);
  QCOMPARE(entry3->text(), QStringLiteral("A"));
  QCOMPARE(state_of(entry3), State::normal);
}

void TestWindow::pickGoodAndBadWorkbooks() {
  pick_left(abc_);
  QCOMPARE(entry1->text(), abc_);
  QCOMPARE(state_of(entry1), State::disabled);
  QCOMPARE(dp1->count(), 3);
  QCOMPARE(dp1->itemText(0), QStringLiteral("A"));
  QCOMPARE(dp1->itemText(1), QStringLiteral("B"));
  QCOMPARE(dp1->itemText(2), QStringLiteral("C"));
  QCOMPARE(dp1->currentText(), QStringLiteral("A"));
  QCOMPARE(dp2->count(), 0);  // the other side is untouched
  QCOMPARE(state_of(entry2), State::read_only);

  pick_right(other_);
  QCOMPARE(dp2->currentText(), QStringLiteral("Sheet1"));

  const QString before = log_text();
  pick_left(not_xlsx_);
  QCOMPARE(entry1->text(), not_xlsx_);
  QCOMPARE(state_of(entry1), State::disabled);
  // A failed load also removes the sheets of the workbook picked before, since the entry now names
  // another file and they would not belong to it.
  QCOMPARE(dp1->count(), 0);
  QVERIFY(dp1->currentText().isEmpty());
  QCOMPARE(dp2->currentText(), QStringLiteral("Sheet1"));
  const QString added = log_text().mid(before.size());
  // The specified line, then the reason in the words the window shows.
  QCOMPARE(added.count(QLatin1Char('\n')), 2);
  QVERIFY2(added.contains(
               QStringLiteral("e, 指定されたファイル（%1）が開けませんでした").arg(not_xlsx_)),
           qPrintable(added));
  QVERIFY2(
      added.contains(QStringLiteral("e, cannot read: a CSV or text file, not an .xlsx workbook")),
      qPrintable(added));
  QVERIFY(answers_.messages.isEmpty());

  // A valid workbook afterwards fills the list again; another one replaces it.
  pick_left(other_);
  QCOMPARE(dp1->currentText(), QStringLiteral("Sheet1"));
  // Loading a different workbook starts at its first sheet again, whatever was selected for the
  // one before.
  pick_left(abc_);
  QCOMPARE(dp1->count(), 3);
  QCOMPARE(dp1->currentText(), QStringLiteral("A"));
}

void TestWindow::damagedSheetStillListsTitles() {
  // Listing the titles reads no worksheet: a damaged one fails only when a
  // pair compares it.
  const QString damaged = path(QStringLiteral("damaged.xlsx"));
  test::write_workbook(damaged.toStdString(), {{"Good", {{"1"}}}, {"Bad", {{"2"}}}});
  int error = 0;
  zip_t* z = zip_open(damaged.toStdString().c_str(), 0, &error);
  QVERIFY(z != nullptr);
  // XML that breaks off inside a cell, so reading this worksheet fails while the package and the
  // workbook part stay intact.
  static const char garbage[] = "<worksheet><sheetData><row r=\"1\"><c";
  // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive is
  // closed, so it has to live until then, which static ensures; sizeof minus 1 leaves out the
  // closing zero.
  zip_source_t* source = zip_source_buffer(z, garbage, sizeof garbage - 1, 0);
  QVERIFY(source != nullptr);
  // The entry already exists under this name, because the second sheet was written there, so the
  // overwrite flag is needed.
  QVERIFY(zip_file_add(z, "xl/worksheets/sheet2.xml", source, ZIP_FL_OVERWRITE) >= 0);
  // libzip writes the changed archive at this point. Before the close the file on disk is still
  // the undamaged workbook.
  QCOMPARE(zip_close(z), 0);

  pick_left(damaged);
  QCOMPARE(dp1->count(), 2);
  QCOMPARE(dp1->itemText(1), QStringLiteral("Bad"));
}

// An OpenDocument spreadsheet as its writers make it: a zip package whose
// first entry, stored, is "mimetype".
static void write_ods(const QString& file) {
  int error = 0;
  zip_t* z = zip_open(file.toStdString().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  QVERIFY(z != nullptr);
  static const char mimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
  static const char content[] = "<office:document-content/>";
  // As with the damaged sheet, libzip does not take over the buffers, and the statics are still
  // there when zip_close reads them.
  zip_source_t* first = zip_source_buffer(z, mimetype, sizeof mimetype - 1, 0);
  const zip_int64_t index = zip_file_add(z, "mimetype", first, 0);
  QVERIFY(index >= 0);
  // libzip compresses by default. With compression off, the type text stands readable near the
  // start of the file.
  QCOMPARE(zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0), 0);
  QVERIFY(zip_file_add(z, "content.xml", zip_source_buffer(z, content, sizeof content - 1, 0), 0) >=
          0);
  QCOMPARE(zip_close(z), 0);
}

// An old binary workbook: a compound file header and a directory sector
// whose entry is the stream "Workbook".
static void write_xls(const QString& file) {
  // Two blocks of 512 bytes, the header and one directory sector, both zero except for the bytes
  // set below.
  QByteArray bytes(1024, '\0');
  const unsigned char magic[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<char>(magic[k]);
  const QString name = QStringLiteral("Workbook");
  // The name is stored as UTF-16 with the low byte first. Its letters are ASCII, so the high bytes
  // stay zero: W goes to offset 512, o to 514, and so on.
  for (int k = 0; k < name.size(); ++k) bytes[512 + 2 * k] = static_cast<char>(name[k].unicode());
  // The length counts bytes and includes the closing zero: (8 + 1) * 2 = 18.
  bytes[512 + 64] = static_cast<char>((name.size() + 1) * 2);
  bytes[512 + 66] = 2;  // a stream
  QFile out(file);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(bytes);
}

void TestWindow::unreadableWorkbookSaysWhy_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("why");
  QTest::addRow("text") << "text"
                        << "a CSV or text file, not an .xlsx workbook";
  QTest::addRow("missing") << "missing"
                           << "no such file";
  QTest::addRow("folder") << "folder"
                          << "a folder, not a workbook";
  QTest::addRow("ods") << "ods"
                       << "an OpenDocument spreadsheet (.ods), not an .xlsx workbook; save it "
                          "as .xlsx to compare it";
  QTest::addRow("xls") << "xls"
                       << "an old binary .xls workbook, not an .xlsx workbook; save it as .xlsx "
                          "to compare it";
  QTest::addRow("truncated") << "truncated"
                             << "not a readable zip package";
}

void TestWindow::unreadableWorkbookSaysWhy() {
  QFETCH(QString, kind);
  QFETCH(QString, why);
  // The "missing" kind creates no file under this name, while the others fill it below or, for
  // "text", use the notes file instead.
  QString file = path(QStringLiteral("why-") + kind + QStringLiteral(".xlsx"));
  if (kind == "text") file = not_xlsx_;
  if (kind == "folder") QVERIFY(QDir().mkpath(file));
  if (kind == "ods") write_ods(file);
  if (kind == "xls") write_xls(file);
  // A zip package keeps its directory at the end, so the first half of a good workbook still
  // begins like a package but has lost the list of its entries.
  if (kind == "truncated") {
    QFile whole(abc_);
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile cut(file);
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(whole.read(whole.size() / 2));
  }
  pick_left(file);
  QCOMPARE(dp1->count(), 0);
  // The reason appears in place of a sheet name, as the placeholder of the empty list, and comes
  // back in both tooltips and in the last log line.
  const QString shown = dp1->placeholderText();
  // A damaged package is described by the reader; the usual mistakes exactly.
  if (kind == "truncated") {
    QVERIFY2(shown.startsWith(QStringLiteral("cannot read: ") + why), qPrintable(shown));
  } else {
    QCOMPARE(shown, QStringLiteral("cannot read: ") + why);
  }
  QCOMPARE(dp1->toolTip(), shown);
  QCOMPARE(entry1->toolTip(), file + QLatin1Char('\n') + shown);
  QVERIFY2(log_text().endsWith(QStringLiteral("e, ") + shown + QLatin1Char('\n')),
           qPrintable(log_text().right(200)));
  QVERIFY(answers_.messages.isEmpty());  // no message box

  // A readable workbook afterwards takes the reason away.
  pick_left(abc_);
  QCOMPARE(dp1->currentText(), QStringLiteral("A"));
  QVERIFY(dp1->placeholderText().isEmpty());
  QCOMPARE(dp1->toolTip(), QStringLiteral("A"));
  QCOMPARE(entry1->toolTip(), abc_);
}

void TestWindow::cancelledPickChangesNothing() {
  pick_left(abc_);
  choose(dp1, QStringLiteral("B"));
  pick_left(QString());  // the dialog is cancelled
  // The selection still at B shows that nothing was loaded again, because a load would have gone
  // back to the first sheet, A.
  QCOMPARE(entry1->text(), abc_);
  QCOMPARE(dp1->count(), 3);
  QCOMPARE(dp1->currentText(), QStringLiteral("B"));
}

void TestWindow::addUpTo32() {
  pick_left(abc_);
  pick_right(other_);
  add_pairs(33);
  // 32 pairs is the limit. The 33rd click adds nothing and leaves the earlier pairs alone, so the
  // last line is [31].
  QCOMPARE(shdata.size(), std::size_t{32});
  const QStringList lines = pair_lines();
  QCOMPARE(lines.size(), 32);
  for (int i = 0; i < 32; ++i) {
    QCOMPARE(lines[i], QStringLiteral("[%1]::A::Sheet1::1.00::").arg(i, 2, 10, QLatin1Char('0')));
  }
  QCOMPARE(dp3->currentText(), lines.first());
  // Browse stays locked as long as pairs exist, since they refer to sheets of the two workbooks
  // already picked.
  QCOMPARE(state_of(button1), State::disabled);
  QCOMPARE(state_of(button2), State::disabled);
}

void TestWindow::addIgnoredWithoutSheet() {
  add_pairs(1);  // no workbook picked
  pick_left(abc_);
  add_pairs(1);  // right side still empty
  pick_right(not_xlsx_);
  add_pairs(1);  // right workbook failed to load
  QVERIFY(shdata.empty());
  QCOMPARE(dp3->count(), 0);
  QCOMPARE(state_of(button1), State::normal);
  QCOMPARE(state_of(button2), State::normal);
}

void TestWindow::addStoresWholeColumnText() {
  pick_left(abc_);
  pick_right(other_);
  QTest::keyClicks(entry3, QStringLiteral("A:C,E/F"));
  add_pairs(1);
  // Changes the sheet before the threshold. The threshold choice then empties the column entry, so
  // the second pair is stored without a column text.
  choose(dp1, QStringLiteral("C"));
  choose(dropdown, QStringLiteral("0.85"));
  add_pairs(1);
  QCOMPARE(shdata.size(), std::size_t{2});
  // The pair keeps all seven characters while its line shows the first four, "A:C,". The run works
  // from the stored text, not from the line.
  QCOMPARE(qs(shdata[0].col), QStringLiteral("A:C,E/F"));
  QCOMPARE(qs(shdata[1].sh1), QStringLiteral("C"));
  QCOMPARE(qs(shdata[1].thr), QStringLiteral("0.85"));
  QVERIFY(shdata[1].col.empty());  // the entry was emptied by the threshold
  QCOMPARE(pair_lines(), QStringList({"[00]::A::Sheet1::1.00::A:C,", "[01]::C::Sheet1::0.85::"}));
  // The window's choices stay as they were after Add.
  QCOMPARE(dp1->currentText(), QStringLiteral("C"));
  QCOMPARE(dropdown->currentText(), QStringLiteral("0.85"));
}

void TestWindow::delRenumbers() {
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  choose(dp1, QStringLiteral("B"));
  add_pairs(1);
  choose(dp1, QStringLiteral("C"));
  add_pairs(1);
  // Deletes the middle pair of three. The pair behind it moves up from 02 to 01, so line numbers
  // and positions in shdata stay equal, and the selection returns to the first line.
  choose(dp3, QStringLiteral("[01]::B::Sheet1::1.00::"));
  QTest::mouseClick(button4, Qt::LeftButton);
  QCOMPARE(shdata.size(), std::size_t{2});
  QCOMPARE(qs(shdata[0].sh1), QStringLiteral("A"));
  QCOMPARE(qs(shdata[1].sh1), QStringLiteral("C"));
  QCOMPARE(pair_lines(), QStringList({"[00]::A::Sheet1::1.00::", "[01]::C::Sheet1::1.00::"}));
  QCOMPARE(dp3->currentText(), QStringLiteral("[00]::A::Sheet1::1.00::"));
  QCOMPARE(state_of(button1), State::disabled);
}

void TestWindow::delLastPairUnlocksBrowse() {
  QTest::mouseClick(button4, Qt::LeftButton);  // Del on an empty list
  QCOMPARE(dp3->count(), 0);
  QCOMPARE(state_of(button1), State::normal);

  pick_left(abc_);
  pick_right(other_);
  add_pairs(2);  // the same sheets twice: two pairs
  QCOMPARE(pair_lines(), QStringList({"[00]::A::Sheet1::1.00::", "[01]::A::Sheet1::1.00::"}));
  // Del without a choice removes the line that is shown, here the first. Browse stays locked until
  // the last pair is gone.
  QTest::mouseClick(button4, Qt::LeftButton);
  QCOMPARE(pair_lines(), QStringList({"[00]::A::Sheet1::1.00::"}));
  QCOMPARE(state_of(button2), State::disabled);
  QTest::mouseClick(button4, Qt::LeftButton);
  QVERIFY(shdata.empty());
  QCOMPARE(dp3->count(), 0);
  QVERIFY(dp3->currentText().isEmpty());
  QCOMPARE(state_of(button1), State::normal);
  QCOMPARE(state_of(button2), State::normal);
}

void TestWindow::submitWithNoPair() {
  pick_left(abc_);
  pick_right(other_);
  QTest::mouseClick(button, Qt::LeftButton);
  // The flag is already true when the click returns, so a second submit cannot slip in before the
  // task has started.
  QVERIFY(thread_running);
  for (QWidget* control :
       std::initializer_list<QWidget*>{entry3, dp1, dp2, dp3, dropdown, button, button3, button4}) {
    QCOMPARE(state_of(control), State::disabled);
  }
  // Without pairs the task ends by itself, before a save path is asked for. It still has to unlock
  // the controls on its way out.
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(state_of(entry3), State::normal);
  QCOMPARE(state_of(button), State::normal);
  QCOMPARE(state_of(dp3), State::read_only);
  QVERIFY(answers_.save_requests.empty());
  QVERIFY(answers_.messages.isEmpty());
  QCOMPARE(answers_.runs.load(), 0);
}

void TestWindow::cancelledSave() {
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  const std::time_t before = std::time(nullptr);
  // save_path is empty after init, so the fake dialog answers as if it had been cancelled.
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  const std::time_t after = std::time(nullptr);
  QCOMPARE(answers_.save_requests.size(), std::size_t{1});
  const SaveRequest& request = answers_.save_requests.front();
  QCOMPARE(qs(request.default_suffix), QStringLiteral("xlsx"));
  QCOMPARE(request.filters, (std::vector<std::string>{"Excel files (*.xlsx)", "All files (*.*)"}));
  // The initial name is the local time of the task's start.
  QStringList names;
  // The name is built somewhere between the two clock readings, and a second may tick over in
  // between. Each second of that span is accepted.
  for (std::time_t t = before; t <= after; ++t) {
    names << QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyMMddHHmmss")) +
                 QStringLiteral("_tabvane_result.xlsx");
  }
  QVERIFY2(names.contains(qs(request.initial_name)), request.initial_name.c_str());
  QCOMPARE(answers_.runs.load(), 0);
  QVERIFY(answers_.messages.isEmpty());
  QCOMPARE(shdata.size(), std::size_t{1});
  QCOMPARE(state_of(button), State::normal);
  // The pair is kept after the cancelled dialog, which is why Browse remains locked while Submit
  // is free again.
  QCOMPARE(state_of(button1), State::disabled);
}

void TestWindow::successfulRun() {
  pick_left(abc_);
  pick_right(other_);
  QTest::keyClicks(entry3, QStringLiteral("A"));
  add_pairs(1);
  const QString out = path(QStringLiteral("result_ok.xlsx"));
  answers_.save_path = out.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.messages, QStringList({QStringLiteral("tabvane|%1 に保存しました").arg(out)}));
  QVERIFY(QFile::exists(out));
  std::vector<std::string> titles;
  // An exception that leaves a test function would end the test program, so a result that cannot
  // be read is turned into an ordinary failure.
  try {
    const auto workbook = xlsx::load_workbook(out.toStdString());
    for (std::size_t i = 0; i < workbook->sheet_count(); ++i)
      titles.push_back(workbook->sheet(i).title());
  } catch (const std::exception& failure) {
    QFAIL(failure.what());
  }
  // The result holds one sheet named after the program and then one sheet for each pair, numbered
  // like the pair lines.
  QCOMPARE(titles, (std::vector<std::string>{"tabvane", "sh00"}));
  // The controls are back; the column text survived the run.
  QCOMPARE(state_of(entry3), State::normal);
  QCOMPARE(entry3->text(), QStringLiteral("A"));
  QCOMPARE(state_of(button), State::normal);
  QCOMPARE(shdata.size(), std::size_t{1});
}

void TestWindow::leftWorkbookDeleted() {
  const QString left = path(QStringLiteral("vanishing.xlsx"));
  // QFile::copy does not overwrite, so a file left under this name would make the copy fail.
  QFile::remove(left);
  QVERIFY(QFile::copy(abc_, left));
  pick_left(left);
  pick_right(other_);
  add_pairs(1);
  // Deleted after its titles were loaded and the pair was added, so it is the run that finds the
  // file gone and not the pick.
  QVERIFY(QFile::remove(left));
  const QString out = path(QStringLiteral("result_missing.xlsx"));
  answers_.save_path = out.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  // The specified first line, then why.
  QCOMPARE(answers_.messages,
           QStringList({QStringLiteral("tabvane|e: 指定されたファイルを開けませんでした, %1, %2\n"
                                       "cannot read the left workbook %1: no such file")
                            .arg(left, other_)}));
  QVERIFY(!QFile::exists(out));
}

void TestWindow::endMessageListsWhatWasNotCompared() {
  // The left workbook loses the sheet B after its pair was added, and the
  // other pair's column text cannot be read.
  const QString left = path(QStringLiteral("changing.xlsx"));
  test::write_workbook(left.toStdString(), {{"A", {{"id"}, {"1"}}}, {"B", {{"x"}}}});
  pick_left(left);
  pick_right(other_);
  // This text goes into the first pair alone; the entry is cleared before the second Add.
  QTest::keyClicks(entry3, QStringLiteral("ZZZ/!!"));
  add_pairs(1);
  entry3->clear();
  choose(dp1, QStringLiteral("B"));
  choose(dp2, QStringLiteral("Sheet2"));
  add_pairs(1);
  QCOMPARE(shdata.size(), std::size_t{2});
  // Writes the workbook again without sheet B. The window does not read it again and still holds
  // the pair that names that sheet.
  test::write_workbook(left.toStdString(), {{"A", {{"id"}, {"1"}}}});
  const QString out = path(QStringLiteral("result_partial.xlsx"));
  answers_.save_path = out.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  // In the message sh01 stands before sh00: pairs that were not compared come first, and remarks
  // on pairs that were compared follow, whatever their numbers.
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  // The specified first line stays as it is; the lines after it say what
  // the result does not hold.
  QCOMPARE(answers_.messages,
           QStringList({QStringLiteral("tabvane|%1 に保存しました\n"
                                       "sh01 (B / Sheet2) not compared: the left workbook has no "
                                       "sheet \"B\"\n"
                                       "sh00 (A / Sheet1): the column text \"ZZZ/!!\" could not be "
                                       "read; every column was compared")
                            .arg(out)}));
  QVERIFY(QFile::exists(out));
}

void TestWindow::controlsRestored_data() {
  QTest::addColumn<QString>("threshold");
  // A table column of this type relies on the metatype declared near the top.
  QTest::addColumn<State>("entry3State");
  QTest::addRow("1.00") << "1.00" << State::normal;
  // With 0.50 the column entry was already locked before the run, so it must come back locked
  // instead of being enabled like the rest.
  QTest::addRow("0.50") << "0.50" << State::disabled;
}

void TestWindow::controlsRestored() {
  QFETCH(QString, threshold);
  QFETCH(State, entry3State);
  // Returning the save path as the result is what a successful run does. No file is written, since
  // this test looks only at the controls.
  seam.run = [](const std::string& sname, const std::string&, const std::string&,
                const RunProgress&) {
    ++answers->runs;
    return saved_at(sname);
  };
  pick_left(abc_);
  pick_right(other_);
  // Chosen before Submit so that the run starts from the state it has to restore; for 1.00 this is
  // a choice of the value already shown.
  choose(dropdown, threshold);
  add_pairs(1);
  answers_.save_path = path(QStringLiteral("restored.xlsx")).toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.runs.load(), 1);
  QCOMPARE(answers_.messages.size(), 1);
  QCOMPARE(state_of(entry3), entry3State);
  for (QComboBox* list : {dp1, dp2, dp3, dropdown}) QCOMPARE(state_of(list), State::read_only);
  for (QPushButton* push : {button, button3, button4}) QCOMPARE(state_of(push), State::normal);
  // The pairs are still there, so Browse stays locked.
  QCOMPARE(state_of(button1), State::disabled);
  QCOMPARE(state_of(button2), State::disabled);
  QCOMPARE(state_of(entry1), State::disabled);
}

void TestWindow::submitWhileBusy() {
  static Gate* gate = nullptr;
  Gate local;
  // The lambda captures nothing, so it finds the gate of this test through a static pointer, which
  // is set back to null before the gate goes out of scope.
  gate = &local;
  seam.run = [](const std::string& sname, const std::string&, const std::string&,
                const RunProgress&) {
    ++answers->runs;
    gate->enter_and_wait();
    return saved_at(sname);
  };
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  answers_.save_path = path(QStringLiteral("busy.xlsx")).toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(local.has_entered(), async_timeout_ms);
  // The window stays alive during the run; Submit is disabled, and a Submit
  // that still arrives is answered without a second task.
  QTest::mouseClick(button, Qt::LeftButton);
  on_button_click();
  // One message, although there were two attempts: the click on the disabled button reaches no
  // handler, and the direct call of on_button_click is the one that gets the answer.
  QCOMPARE(answers_.messages, QStringList({QStringLiteral("tabvane|処理中です")}));
  QCOMPARE(answers_.runs.load(), 1);
  QVERIFY(thread_running);
  local.release();
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.runs.load(), 1);
  // The busy answer and the end message of the one run. The second submit left nothing queued
  // behind it.
  QCOMPARE(answers_.messages.size(), 2);
  QCOMPARE(answers_.messages.last(),
           QStringLiteral("tabvane|%1 に保存しました").arg(path("busy.xlsx")));
  gate = nullptr;
}

void TestWindow::runThatThrows() {
  seam.run = [](const std::string&, const std::string&, const std::string&,
                const RunProgress&) -> RunReport {
    ++answers->runs;
    // Thrown on the run's own thread, where nothing above the task could handle it. The task has
    // to turn it into a message and still unlock the window.
    throw std::runtime_error("disk on fire");
  };
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  answers_.save_path = path(QStringLiteral("throws.xlsx")).toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.runs.load(), 1);
  // The message is made of "e: ", the exception's text and both input paths, left before right.
  QCOMPARE(answers_.messages,
           QStringList({QStringLiteral("tabvane|e: disk on fire, %1, %2").arg(abc_, other_)}));
  QCOMPARE(state_of(button), State::normal);
  QCOMPARE(state_of(dp3), State::read_only);
  QCOMPARE(state_of(entry3), State::normal);
}

void TestWindow::closeDuringRunEndsProcess() {
  QProcess child;
  // The program starts itself with an option that main recognises. Closing the window there ends
  // the whole process, which in this process would end the tests as well.
  child.start(
      QCoreApplication::applicationFilePath(),
      {QStringLiteral("--close-during-run"), abc_, other_, path(QStringLiteral("closed.xlsx"))});
  QVERIFY(child.waitForStarted());
  // The child's run does not return, so the process can finish in time only if closing does not
  // wait for it.
  QVERIFY2(child.waitForFinished(async_timeout_ms), "the process ends without waiting for the run");
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  // close_when returns 3 when its event loop comes back, so 0 means that the process ended while
  // the window was closing.
  QCOMPARE(child.exitCode(), 0);
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  // "running" shows that the run had really begun when the window closed, and "message" would show
  // that an end message appeared although the run was cut off.
  QVERIFY2(out.contains(QStringLiteral("running")), qPrintable(out));
  QVERIFY2(!out.contains(QStringLiteral("message")), qPrintable(out));
}

void TestWindow::closeDuringSaveRemovesTheTemporaryFile() {
  // A folder of its own, so that the listing at the end contains nothing but what this save left
  // behind.
  QTemporaryDir out_dir;
  QVERIFY(out_dir.isValid());
  const QString result = QDir(out_dir.path()).filePath(QStringLiteral("saved.xlsx"));
  QFile earlier(result);
  QVERIFY(earlier.open(QIODevice::WriteOnly));
  // An older result stands under the chosen name. The save that is cut off must neither remove nor
  // change it.
  earlier.write("the earlier result");
  earlier.close();
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--close-during-save"), abc_, other_, result});
  QVERIFY(child.waitForStarted());
  QVERIFY2(child.waitForFinished(async_timeout_ms),
           "the process ends without waiting for the save");
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  QVERIFY2(out.contains(QStringLiteral("saving")), qPrintable(out));
  // Hidden entries are listed as well, so a temporary file whose name begins with a dot cannot be
  // overlooked.
  QCOMPARE(QDir(out_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList({QStringLiteral("saved.xlsx")}));
  QVERIFY(earlier.open(QIODevice::ReadOnly));
  QCOMPARE(earlier.readAll(), QByteArray("the earlier result"));
}

void TestWindow::saveOverAnInputIsRefused() {
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  // The right workbook under another spelling of its path.
  answers_.save_path = (dir_.path() + QStringLiteral("/tmp/../other.xlsx")).toStdString();
  // Keeps the bytes of the input so that the end of the test can show that nothing was written to
  // it.
  const QByteArray before = [&] {
    QFile f(other_);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  // The refusal comes after the save dialog and before the comparison, so the run counter stays at
  // 0.
  QCOMPARE(answers_.runs.load(), 0);
  QCOMPARE(answers_.messages.size(), 1);
  QVERIFY2(answers_.messages[0].contains(QStringLiteral("is the input workbook")),
           qPrintable(answers_.messages[0]));
  QVERIFY(answers_.messages[0].startsWith(QStringLiteral("tabvane|e: ")));
  QFile after(other_);
  QVERIFY(after.open(QIODevice::ReadOnly));
  QCOMPARE(after.readAll(), before);
  QCOMPARE(state_of(button), State::normal);
}

void TestWindow::defaultSaveName() {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so month 2 is March and the name begins with
  // 240305.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 14;
  when.tm_min = 7;
  when.tm_sec = 9;
  QCOMPARE(qs(tabvane::default_save_name(when)),
           QStringLiteral("240305140709_tabvane_result.xlsx"));
  // The second date checks the other end of the fields: month 11 becomes 12, and a time of
  // midnight keeps its zeros, giving 311231000000.
  when.tm_year = 2031 - 1900;
  when.tm_mon = 11;
  when.tm_mday = 31;
  when.tm_hour = 0;
  when.tm_min = 0;
  when.tm_sec = 0;
  QCOMPARE(qs(tabvane::default_save_name(when)),
           QStringLiteral("311231000000_tabvane_result.xlsx"));
}

void TestWindow::saveDialogAddsSuffix() {
  // The real save dialog: it offers the initial name and the file types in
  // order, and adds ".xlsx" to a typed name without extension.
  QStringList filters;
  QString offered;
  // qt_save_file blocks until the dialog is closed. The timer fires inside the dialog's own event
  // loop, where the lambda can read the dialog, type a name and accept it.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    // The object name that Qt gives the name field of its own widget dialog.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Without the field the dialog is still closed, because otherwise qt_save_file would not
    // return; the checks below then fail on the empty values.
    if (name == nullptr) return dialog->reject();
    offered = name->text();
    // The typed name has no folder, so it counts from the dialog's directory, here the test
    // folder.
    dialog->setDirectory(dir_.path());
    name->setText(QStringLiteral("typed"));
    // accept is protected in QFileDialog and public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs and adds the suffix.
    static_cast<QDialog*>(dialog)->accept();
  });
  const std::string chosen = qt_save_file(
      {"xlsx", {"Excel files (*.xlsx)", "All files (*.*)"}, "240305140709_tabvane_result.xlsx"});
  QCOMPARE(filters, QStringList({"Excel files (*.xlsx)", "All files (*.*)"}));
  QCOMPARE(offered, QStringLiteral("240305140709_tabvane_result.xlsx"));
  QCOMPARE(QFileInfo(qs(chosen)).fileName(), QStringLiteral("typed.xlsx"));
}

void TestWindow::resourcePathFallsBackToWorkingDirectory() {
  // The test program has no resource folder beside it: the working directory serves.
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process, so it is changed around this one call and
  // set back before the result is checked.
  std::filesystem::current_path(dir_.path().toStdString());
  const std::filesystem::path found = get_resource_path("icon.ico");
  std::filesystem::current_path(cwd);
  QCOMPARE(qs(found.string()), QDir(dir_.path()).absoluteFilePath(QStringLiteral("icon.ico")));
}

void TestWindow::wholeTextTooltips() {
  // Four names that shorten to the same text, and a path longer than its entry.
  pick_left(quarters_);
  pick_right(quarters_);
  for (QLineEdit* entry : {entry1, entry2}) {
    QCOMPARE(entry->toolTip(), quarters_);
    // The entry is disabled after the pick; a hover still shows the whole path.
    QCOMPARE(state_of(entry), State::disabled);
    QCOMPARE(tooltip_at(entry, entry->rect().center()), quarters_);
  }
  // Confirms the premise of the test: the path is wider than the entry, so the tooltip shows
  // something the entry cannot.
  QVERIFY(entry1->fontMetrics().horizontalAdvance(quarters_) > entry1->width());

  QCOMPARE(dp1->toolTip(), quarter_names_[0]);
  choose(dp1, quarter_names_[2]);
  QCOMPARE(dp1->toolTip(), quarter_names_[2]);
  QCOMPARE(tooltip_at(dp1, dp1->rect().center()), quarter_names_[2]);
  // Each line of the open list shows its whole text on hover.
  dp2->showPopup();
  QAbstractItemView* view = dp2->view();
  QTRY_VERIFY(view->isVisible());
  for (int row = 0; row < quarter_names_.size(); ++row) {
    const QModelIndex index = dp2->model()->index(row, 0);
    QCOMPARE(dp2->itemData(row, Qt::ToolTipRole).toString(), quarter_names_[row]);
    // The hover goes to the viewport, the widget inside the view that draws the lines and gets
    // their events; the centre of the line's rectangle picks the line.
    QCOMPARE(tooltip_at(view->viewport(), view->visualRect(index).center()), quarter_names_[row]);
  }
  dp2->hidePopup();

  // The pair list: the shown line and each line; they follow Add and Del.
  add_pairs(1);
  choose(dp1, quarter_names_[3]);
  add_pairs(1);
  QCOMPARE(dp3->count(), 2);
  QCOMPARE(dp3->toolTip(), dp3->itemText(0));
  for (int row = 0; row < dp3->count(); ++row)
    QCOMPARE(dp3->itemData(row, Qt::ToolTipRole).toString(), dp3->itemText(row));
  // Deletes the first pair. The one left is renumbered from 01 to 00, so a tooltip kept from
  // before would show the wrong number.
  QTest::mouseClick(button4, Qt::LeftButton);
  QCOMPARE(dp3->itemData(0, Qt::ToolTipRole).toString(), dp3->itemText(0));
  QVERIFY(dp3->toolTip().contains(QStringLiteral("[00]::")));
  QTest::mouseClick(button4, Qt::LeftButton);
  QVERIFY(dp3->toolTip().isEmpty());
}

void TestWindow::openListsFitLongestLine() {
  pick_left(quarters_);
  pick_right(abc_);
  add_pairs(1);
  choose(dp1, quarter_names_[1]);
  add_pairs(1);
  for (QComboBox* list : {dp1, dp2, dp3}) {
    // Taken before the list opens, to show at the end that the widening applies to the popup
    // alone.
    const int closed = list->width();
    list->showPopup();
    QAbstractItemView* view = list->view();
    QTRY_VERIFY(view->isVisible());
    int longest = 0;
    for (int row = 0; row < list->count(); ++row)
      longest = std::max(longest, view->fontMetrics().horizontalAdvance(list->itemText(row)));
    // Measures the viewport and not the view, so the frame and a scroll bar do not count as room
    // for text.
    QVERIFY2(view->viewport()->width() >= longest,
             qPrintable(QStringLiteral("%1: open list %2 px, longest line %3 px")
                            .arg(list == dp1   ? "dp1"
                                 : list == dp2 ? "dp2"
                                               : "dp3")
                            .arg(view->viewport()->width())
                            .arg(longest)));
    list->hidePopup();
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(list->width(), closed);  // the closed list keeps its own width
  }
}

void TestWindow::pickLoadsOffGuiThread_data() {
  QTest::addColumn<bool>("good");
  QTest::addRow("workbook") << true;
  QTest::addRow("not a workbook") << false;
}

void TestWindow::pickLoadsOffGuiThread() {
  QFETCH(bool, good);
  pick_right(other_);
  static Gate* gate = nullptr;
  Gate local;
  local.patience = std::chrono::seconds(10);
  gate = &local;
  // Holds the load on its worker thread until the test lets it go, then reads the file for real,
  // so good and bad files end as they would in the program.
  seam.sheet_titles = [](const std::string& file) {
    gate->enter_and_wait();
    return load_sheet_titles(file);
  };
  const QString file = good ? abc_ : not_xlsx_;
  const QString before = log_text();
  // Does not go through pick_left, which would wait for the load that this test needs to look at
  // while it is held.
  answers_.open_paths << file;
  QTest::mouseClick(button1, Qt::LeftButton);
  // Back in the event loop while the workbook loads.
  QTRY_VERIFY_WITH_TIMEOUT(local.has_entered(), async_timeout_ms);
  bool fired = false;
  // A timer can fire only if the event loop is running, so this shows that the load does not block
  // the window.
  QTimer::singleShot(10, [&] { fired = true; });
  QTRY_VERIFY(fired);
  QVERIFY(pick_pending());
  QCOMPARE(entry1->text(), file);
  QCOMPARE(state_of(entry1), State::disabled);
  // The path is shown at once and the old list is gone, while the new titles are still missing.
  // Only the Browse button of the loading side is locked.
  QCOMPARE(dp1->count(), 0);
  QCOMPARE(state_of(button1), State::disabled);
  QCOMPARE(state_of(button2), State::normal);
  QVERIFY(busy_cursor());
  // Meanwhile: Add has no left sheet, Del on an empty list leaves this side's
  // Browse locked, and that Browse cannot be clicked.
  QTest::mouseClick(button3, Qt::LeftButton);
  QVERIFY(shdata.empty());
  // Del on an empty list normally leaves Browse free. During a load it must not unlock the button
  // of the side that is loading.
  QTest::mouseClick(button4, Qt::LeftButton);
  QCOMPARE(state_of(button1), State::disabled);
  answers_.open_paths << other_;
  QTest::mouseClick(button1, Qt::LeftButton);
  // The fake dialog would have taken the path from the queue, so an untouched queue means that no
  // dialog was opened.
  QCOMPARE(answers_.open_paths.size(), 1);  // no second dialog
  answers_.open_paths.clear();

  local.release();
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
  QVERIFY(!busy_cursor());
  QCOMPARE(state_of(button1), State::normal);
  QCOMPARE(entry1->text(), file);
  const QString added = log_text().mid(before.size());
  if (good) {
    QCOMPARE(dp1->count(), 3);
    QCOMPARE(dp1->currentText(), QStringLiteral("A"));
    // A successful load writes nothing to the log.
    QVERIFY(added.isEmpty());
  } else {
    QCOMPARE(dp1->count(), 0);
    QVERIFY(dp1->currentText().isEmpty());
    QCOMPARE(added.count(QLatin1Char('\n')), 2);  // the specified line and the reason
    QVERIFY2(
        added.contains(QStringLiteral("e, 指定されたファイル（%1）が開けませんでした").arg(file)),
        qPrintable(added));
  }
  QVERIFY(answers_.messages.isEmpty());
  QCOMPARE(dp2->currentText(), QStringLiteral("Sheet1"));  // the other side is untouched
  gate = nullptr;
}

void TestWindow::laterPickWins() {
  // A slow load that a later pick of the same side overtakes is dropped.
  static Gate* gate = nullptr;
  Gate local;
  local.patience = std::chrono::seconds(10);
  gate = &local;
  seam.sheet_titles = [](const std::string& file) {
    gate->enter_and_wait();
    return load_sheet_titles(file);
  };
  // Calls the pick directly, because the side's Browse button is locked while a load is going on
  // and a click could not overtake it.
  pick_workbook(PickSide::left, abc_.toStdString());
  QTRY_VERIFY_WITH_TIMEOUT(local.has_entered(), async_timeout_ms);
  // The first load is already held inside the gated lambda. The second pick gets the plain loader
  // and can finish while the first one waits.
  seam.sheet_titles = load_sheet_titles;
  pick_workbook(PickSide::left, other_.toStdString());
  // other.xlsx has two sheets and abc.xlsx three, so a count of 2 shows that the titles of the
  // second pick have arrived.
  QTRY_COMPARE_WITH_TIMEOUT(dp1->count(), 2, async_timeout_ms);
  // Still pending, because the overtaken load counts until it ends, even though its titles will no
  // longer be used.
  QVERIFY(pick_pending());
  local.release();
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
  QCOMPARE(entry1->text(), other_);
  // The late load has now brought its three titles. The list still shows two, so they were
  // dropped.
  QCOMPARE(dp1->count(), 2);
  QCOMPARE(dp1->currentText(), QStringLiteral("Sheet1"));
  QVERIFY(!busy_cursor());
  QCOMPARE(state_of(button1), State::normal);
  gate = nullptr;
}

void TestWindow::titleFollowsRun() {
  static TitleLog* titles = nullptr;
  TitleLog local(root);
  titles = &local;
  seam.run = [](const std::string& sname, const std::string&, const std::string&,
                const RunProgress& progress) {
    ++answers->runs;
    // The argument is the number of finished pairs, and the title names the next one: 0 of 3 gives
    // "sh00 (1/3)", 2 of 3 gives "sh02 (3/3)", and 3 of 3 gives "saving". "loading" is set before
    // the first report.
    for (std::size_t done = 0; done <= 3; ++done) progress(done, 3);
    return saved_at(sname);
  };
  seam.message = [](const std::string& title, const std::string& text) {
    answers->messages << qs(title) + QLatin1Char('|') + qs(text);
    // Put into the same list as the titles, so the order shows that the plain title is back before
    // the message box appears.
    titles->entries << QStringLiteral("<message>");
  };
  pick_left(abc_);
  pick_right(other_);
  add_pairs(3);
  answers_.save_path = path(QStringLiteral("titles.xlsx")).toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(local.entries,
           QStringList({"tabvane - loading", "tabvane - sh00 (1/3)", "tabvane - sh01 (2/3)",
                        "tabvane - sh02 (3/3)", "tabvane - saving", "tabvane", "<message>"}));
  QCOMPARE(root->windowTitle(), QStringLiteral("tabvane"));

  // Without a run (cancelled dialog) the title never changes.
  local.entries.clear();
  // An empty path cancels the dialog, so no run starts and no loading title may appear.
  answers_.save_path.clear();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(root->windowTitle(), QStringLiteral("tabvane"));
  QVERIFY(!local.entries.contains(QStringLiteral("tabvane - loading")));
  titles = nullptr;
  // init does not set the message lambda again, and the one used here writes into a log that goes
  // out of scope with this test.
  seam.message = [](const std::string& title, const std::string& text) {
    answers->messages << qs(title) + QLatin1Char('|') + qs(text);
  };
}

void TestWindow::progressDoesNotWaitForGui() {
  // The GUI thread is held until the run has reported every step: a
  // progress call that waited for the GUI thread would keep it held.
  static std::atomic<bool> reported{false};
  static std::atomic<bool> held_too_long{false};
  // The statics keep their values between calls, so they are set explicitly at the start.
  reported = false;
  held_too_long = false;
  seam.run = [](const std::string& sname, const std::string&, const std::string&,
                const RunProgress& progress) {
    ++answers->runs;
    for (std::size_t done = 0; done <= 2; ++done) progress(done, 2);
    reported = true;
    return saved_at(sname);
  };
  seam.save_file = [](const SaveRequest& request) {
    answers->save_requests.push_back(request);
    // Queues a block on the GUI thread that starts once the thread returns to its event loop. The
    // run then works while the GUI thread is held and cannot take in any progress report.
    QMetaObject::invokeMethod(
        qApp,
        [] {
          const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
          // The limit of ten seconds ends the hold even if the run is stuck waiting for the GUI
          // thread. The test then fails on held_too_long instead of hanging.
          while (!reported && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          held_too_long = !reported;
        },
        Qt::QueuedConnection);
    return answers->save_path;
  };
  pick_left(abc_);
  pick_right(other_);
  add_pairs(2);
  answers_.save_path = path(QStringLiteral("held.xlsx")).toStdString();
  TitleLog titles(root);
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QVERIFY(!held_too_long);
  // The reports that piled up during the hold are shown afterwards, yet the plain title still
  // comes last.
  QCOMPARE(titles.entries.last(), QStringLiteral("tabvane"));
  QVERIFY(titles.entries.contains(QStringLiteral("tabvane - sh01 (2/2)")));
  // The save lambda is not reset by init either, so the usual one is put back for the tests that
  // follow.
  seam.save_file = [](const SaveRequest& request) {
    answers->save_requests.push_back(request);
    return answers->save_path;
  };
}

void TestWindow::realRunTitles() {
  // The comparison run itself reports once both workbooks are loaded and
  // after each pair, also after a pair whose sheet is missing.
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  choose(dp1, QStringLiteral("B"));
  choose(dp2, QStringLiteral("Sheet2"));
  add_pairs(1);
  // Changes the stored pair directly, because the window offers only sheets that exist. The run
  // meets the missing name just as if the sheet had been removed later.
  shdata[1].sh2 = "no such sheet";
  answers_.save_path = path(QStringLiteral("real_titles.xlsx")).toStdString();
  TitleLog titles(root);
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.messages.size(), 1);
  // The pair with the missing sheet takes its step like the other, so the count reaches 2 of 2 and
  // the saving title still follows.
  QCOMPARE(titles.entries, QStringList({"tabvane - loading", "tabvane - sh00 (1/2)",
                                        "tabvane - sh01 (2/2)", "tabvane - saving", "tabvane"}));
}

void TestWindow::dropPicksWorkbook_data() {
  QTest::addColumn<QString>("target");  // the control under the drop
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<bool>("pairs");  // a pair exists, so Browse is disabled
  QTest::addColumn<bool>("picked");
  QTest::addColumn<QStringList>("sheets");  // the sheet list of that side afterwards
  const QString abc = dir_.filePath(QStringLiteral("abc.xlsx"));
  // The test itself creates this copy of abc.xlsx before each row, so the table can name it
  // although it may not exist yet.
  const QString upper = dir_.filePath(QStringLiteral("UPPER.XLSX"));
  const QString text = dir_.filePath(QStringLiteral("notes.txt"));
  const QString broken = dir_.filePath(QStringLiteral("notes.xlsx"));
  const QStringList abc_sheets = {"A", "B", "C"};
  QTest::addRow("xlsx on the left entry")
      << "entry1" << QStringList{abc} << false << true << abc_sheets;
  QTest::addRow("xlsx on the right entry")
      << "entry2" << QStringList{abc} << false << true << abc_sheets;
  QTest::addRow("upper-case suffix")
      << "entry1" << QStringList{upper} << false << true << abc_sheets;
  // A drop is accepted by the file's name alone. Loading then fails as it does after Browse, which
  // leaves an empty sheet list on a side that counts as picked.
  QTest::addRow("broken xlsx") << "entry2" << QStringList{broken} << false << true << QStringList{};
  QTest::addRow("Browse disabled")
      << "entry1" << QStringList{abc} << true << false << QStringList{};
  QTest::addRow("not xlsx") << "entry1" << QStringList{text} << false << false << QStringList{};
  // Two workbooks at once: left, then right, wherever they are dropped.
  QTest::addRow("two workbooks") << "dp1" << QStringList{upper, abc} << false << true << abc_sheets;
  QTest::addRow("two workbooks on the right entry")
      << "entry2" << QStringList{abc, upper} << false << true << abc_sheets;
  QTest::addRow("two workbooks, Browse disabled")
      << "entry1" << QStringList{abc, upper} << true << false << QStringList{};
  // One unsuitable file refuses the whole drop, and the good workbook next to it is not picked
  // either.
  QTest::addRow("a workbook and a text file")
      << "entry1" << QStringList{abc, text} << false << false << QStringList{};
  QTest::addRow("three workbooks")
      << "dp1" << QStringList{abc, upper, abc} << false << false << QStringList{};
  // A single workbook has to land on one of the two entries to say which side it is for; two
  // workbooks need no such hint.
  QTest::addRow("beside the entries")
      << "dp1" << QStringList{abc} << false << false << QStringList{};
}

void TestWindow::dropPicksWorkbook() {
  QFETCH(QString, target);
  QFETCH(QStringList, files);
  QFETCH(bool, pairs);
  QFETCH(bool, picked);
  QFETCH(QStringList, sheets);
  QFile::remove(path(QStringLiteral("UPPER.XLSX")));
  QVERIFY(QFile::copy(abc_, path(QStringLiteral("UPPER.XLSX"))));
  QFile text(path(QStringLiteral("notes.txt")));
  QVERIFY(text.open(QIODevice::WriteOnly));
  text.close();
  // Both entries hold a first pick, so they are disabled, as after any pick.
  pick_left(other_);
  pick_right(other_);
  if (pairs) add_pairs(1);
  const QString before_left = entry1->text();
  const QString before_right = entry2->text();
  // The casts bring the line edits and the combo box to one type, which the conditional expression
  // requires.
  QWidget* control = target == "entry1"   ? static_cast<QWidget*>(entry1)
                     : target == "entry2" ? static_cast<QWidget*>(entry2)
                                          : static_cast<QWidget*>(dp1);
  // The events are sent to the window, so the centre of the control is expressed in the window's
  // coordinates.
  const QPoint at = control->mapTo(root, control->rect().center());
  // Qt hands a drag to the first widget under it that takes drops: the window.
  QWidget* receiver = root->childAt(at);
  while (receiver != root && !receiver->acceptDrops()) receiver = receiver->parentWidget();
  QCOMPARE(receiver, root);

  QMimeData data;
  QList<QUrl> urls;
  for (const QString& file : files) urls << QUrl::fromLocalFile(file);
  data.setUrls(urls);
  // Enter, move and drop follow each other as in a real drag, and all three point to the same data
  // object, which has to outlive them.
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(root, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(root, &move);
  // The answer to the move decides whether the user sees that a drop is possible, so it has to
  // agree with what the drop does.
  QCOMPARE(move.isAccepted(), picked);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(root, &drop);
  QCOMPARE(drop.isAccepted(), picked);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);

  const auto items = [](QComboBox* list) {
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) shown << list->itemText(i);
    return shown;
  };
  // With two workbooks the first goes left and the second right, whatever the target, so both
  // sides are checked and the checks for one side are skipped.
  if (picked && files.size() == 2) {
    QCOMPARE(entry1->text(), files[0]);
    QCOMPARE(entry2->text(), files[1]);
    QCOMPARE(items(dp1), sheets);
    QCOMPARE(items(dp2), sheets);
    return;
  }
  QLineEdit* entry = target == "entry2" ? entry2 : entry1;
  QComboBox* list = target == "entry2" ? dp2 : dp1;
  if (picked) {
    QCOMPARE(entry->text(), files.first());
    QCOMPARE(items(list), sheets);
  } else {
    QCOMPARE(entry1->text(), before_left);
    QCOMPARE(entry2->text(), before_right);
    // After a refused drop the first pick stays in place, including the sheets it had loaded.
    QCOMPARE(dp1->currentText(), QStringLiteral("Sheet1"));
  }
  // The other side never changes.
  if (target == "entry1") QCOMPARE(entry2->text(), before_right);
  if (target == "entry2") QCOMPARE(entry1->text(), before_left);
}

void TestWindow::endMessageOffersSavedResult_data() {
  QTest::addColumn<bool>("fails");
  QTest::addRow("saved") << false;
  QTest::addRow("failed") << true;
}

void TestWindow::endMessageOffersSavedResult() {
  // The message box is asked for under the plain title, offering the saved
  // result only when there is one; the offer ends with the message.
  QFETCH(bool, fails);
  static QStringList seen;
  seen.clear();
  // Neither lambda captures anything, so both turn into function pointers of one type and can
  // stand in the same conditional expression.
  seam.run = fails ? [](const std::string&, const std::string&, const std::string&,
                        const RunProgress&) -> RunReport {
    ++answers->runs;
    return saved_at("e: 指定されたファイルに保存できませんでした");
  }
  : [](const std::string& sname, const std::string&, const std::string&,
       const RunProgress& progress) -> RunReport {
      ++answers->runs;
      // Changes the title to a progress text, so that the plain title seen with the message is
      // shown to have been put back.
      progress(1, 1);
      return saved_at(sname);
    };
  seam.message = [](const std::string& title, const std::string& text) {
    answers->messages << qs(title) + QLatin1Char('|') + qs(text);
    // Reads the title and the offer at the moment the message is requested; afterwards the offer
    // is already withdrawn.
    seen << root->windowTitle() << qs(offered_result());
  };
  pick_left(abc_);
  pick_right(other_);
  add_pairs(1);
  const QString out = path(QStringLiteral("offered.xlsx"));
  answers_.save_path = out.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  // Put back before the comparisons, because a failing one returns at once and would leave this
  // lambda in place for later tests.
  seam.message = [](const std::string& title, const std::string& text) {
    answers->messages << qs(title) + QLatin1Char('|') + qs(text);
  };
  QCOMPARE(answers_.messages.size(), 1);
  QCOMPARE(answers_.messages.first(),
           fails ? QStringLiteral("tabvane|e: 指定されたファイルに保存できませんでした, %1, %2")
                       .arg(abc_, other_)
                 : QStringLiteral("tabvane|%1 に保存しました").arg(out));
  QCOMPARE(seen, QStringList({QStringLiteral("tabvane"), fails ? QString() : out}));
  QVERIFY(offered_result().empty());
}

void TestWindow::resultButtons_data() {
  QTest::addColumn<QString>("offered");
  QTest::addColumn<QStringList>("captions");  // sorted
  QTest::addRow("saved result") << QStringLiteral("/results/run 1/review.xlsx")
                                << QStringList{"OK", "Open result", "Show in folder"};
  QTest::addRow("nothing saved") << QString() << QStringList{"OK"};
}

void TestWindow::resultButtons() {
  // The real message box: its title, text and buttons; the extra buttons
  // open the result and its folder and leave the message open, OK ends it.
  QFETCH(QString, offered);
  QFETCH(QStringList, captions);
  static QStringList opened;
  opened.clear();
  const auto real_open = open_location;
  // Records the location instead of opening it, so that no other program starts during the test.
  open_location = [](const std::string& where) {
    opened << qs(where);
    return true;
  };
  QStringList shown;
  QStringList clicked_while_open;
  bool still_open = false;
  QTimer driver;
  // qt_message blocks until the box is closed, so this timer works from inside the box's event
  // loop and tries again until the box is visible.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    // Stopped first, because a later tick during the clicks would run the whole sequence a second
    // time.
    driver.stop();
    shown << box->windowTitle() << box->text();
    QStringList names;
    for (QAbstractButton* b : box->buttons()) names << b->text().remove(QLatin1Char('&'));
    // The order of the buttons depends on the platform's style, so the captions are compared
    // sorted, with their shortcut marks removed.
    names.sort();
    shown << names.join(QLatin1Char(','));
    for (QAbstractButton* b : box->buttons()) {
      const QString name = b->text().remove(QLatin1Char('&'));
      if (name == QLatin1String("OK")) continue;
      b->click();
      clicked_while_open << name;
    }
    // Read after the extra buttons were clicked and before Escape, which shows that those clicks
    // did not close the message.
    still_open = box->isVisible();
    // Escape dismisses it as OK does.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  driver.start(10);
  // The offer has to be made before the message is shown, as the box takes its buttons from it,
  // and an empty text withdraws it afterwards.
  offer_result(offered.toStdString());
  qt_message("tabvane", "/results/run 1/review.xlsx に保存しました");
  offer_result({});
  open_location = real_open;
  QCOMPARE(shown, QStringList({QStringLiteral("tabvane"),
                               QStringLiteral("/results/run 1/review.xlsx に保存しました"),
                               captions.join(QLatin1Char(','))}));
  QVERIFY(still_open);
  if (offered.isEmpty()) {
    QVERIFY(opened.isEmpty());
  } else {
    QCOMPARE(clicked_while_open.size(), 2);
    QStringList expected;
    // Built in the order in which the buttons were really clicked. One opens the file itself and
    // the other its folder, the path without its last part.
    for (const QString& name : clicked_while_open)
      expected << (name == QLatin1String("Open result") ? offered
                                                        : QStringLiteral("/results/run 1"));
    QCOMPARE(opened, expected);
  }
}

// A child process of the close tests: picks the two workbooks argv[2] and
// argv[3], adds a pair, submits with the save path argv[4] and a run that
// sets `reached` and never ends, and closes the window once `reached` is set,
// printing `stage`. Closing must end the process before the event loop returns.
static int close_when(char** argv, decltype(Seam::run) run, const std::atomic<bool>& reached,
                      const char* stage) {
  // Static, so that the save lambda can use it without a capture for as long as the process lives.
  static std::string out;
  out = argv[4];
  seam.save_file = [](const SaveRequest&) { return out; };
  seam.message = [](const std::string&, const std::string&) {
    std::puts("message");
    std::fflush(stdout);
  };
  seam.run = std::move(run);
  build_window();
  root->show();
  std::string paths[2] = {argv[2], argv[3]};
  int next = 0;
  // The first call gives the left path and the second the right one. Both locals are taken by
  // reference, which holds because this function stays in exec while the window is open.
  seam.open_file = [&] { return paths[next++]; };
  select_file1(entry1);
  select_file2(entry2);
  while (pick_pending()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  on_button_add();
  on_button_click();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // The run sets the flag on its own thread, and this timer looks at it on the GUI thread, the
    // one that may close the window.
    if (!reached) return;
    std::puts(stage);
    // Flushed before the close, since the process ends there and text still in the buffer could be
    // lost to the parent that reads it.
    std::fflush(stdout);
    root->close();
  });
  poll.start(20);
  QApplication::exec();
  std::puts("the event loop returned");
  // Differs from the 0 of a process that ended during the close, so the parent can tell the two
  // cases apart.
  return 3;
}

// The child of closeDuringRunEndsProcess: the window is closed during a run.
static int close_during_run(char** argv) {
  static std::atomic<bool> running{false};
  return close_when(
      argv,
      [](const std::string&, const std::string&, const std::string&,
         const RunProgress&) -> RunReport {
        // Set on the run's thread as its first step, so the window is closed while the comparison
        // is certainly under way.
        running = true;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      running, "running");
}

// The child of closeDuringSaveRemovesTheTemporaryFile: the run has begun
// writing the result's temporary file when the window is closed.
static int close_during_save(char** argv) {
  static std::atomic<bool> saving{false};
  return close_when(
      argv,
      [](const std::string& sname, const std::string&, const std::string&,
         const RunProgress&) -> RunReport {
        // The temporary file is created in the folder of the result, the folder whose listing the
        // parent checks after the child has ended.
        PendingFile temp(std::filesystem::path(sname).parent_path());
        if (::write(temp.fd(), "PK", 2) != 2) return saved_at("e: write");
        // Raised only after bytes have been written, so the window closes while a temporary file
        // with content exists.
        saving = true;
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      saving, "saving");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Five arguments are the program, the option, the two workbooks and the save path. Both branches
  // come before the test object is made, so a child runs no tests.
  if (argc == 5 && std::string(argv[1]) == "--close-during-run") return close_during_run(argv);
  if (argc == 5 && std::string(argv[1]) == "--close-during-save") return close_during_save(argv);
  TestWindow test;
  // Other arguments go on to Qt Test, so its usual options and test names keep working.
  return QTest::qExec(&test, argc, argv);
}

#include "tst_window.moc"
