// Submit carrying the reviewers' marks of a previous result: offered on
// Submit's context menu only; the previous result is asked for, read whole
// and checked before the save dialog, and the run carries its marks.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <string>

#include "engine/pairs.h"
#include "fixtures.h"
#include "report/carry.h"
#include "report/run.h"
#include "ui/pick.h"
#include "ui/run_task.h"
#include "ui/seam.h"
#include "ui/window.h"
#include "window_test.h"

using namespace tabvane;

namespace {

using test::async_timeout_ms;

// Drives the window with clicks and the submit menu while the dialogs, the message box and both
// kinds of run go through lambdas that read and fill one Answers object. initTestCase writes two
// workbooks and installs the lambdas once; init empties the answers and opens a new window before
// each test, and cleanup waits until nothing runs. A test queues its paths, starts a submit, waits
// for thread_running to drop and then compares counters, messages and control states.
struct Answers {
  QStringList open_paths;
  std::string save_path;
  int save_requests = 0;
  QStringList messages;
  // Atomic because the run counts on its own thread while the test reads the value on the GUI
  // thread.
  std::atomic<int> plain_runs{0};
  std::atomic<int> carrying_runs{0};
  QStringList previous_sheets;  // the detail sheets of the previous result a carrying run got
};
// The lambdas put into the seam capture nothing, so they reach the fixture's answers through this
// pointer, set in initTestCase.
Answers* answers = nullptr;

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

class TestCarry : public QObject {
  Q_OBJECT

 private:
  QString path(const QString& name) const { return QDir(dir_.path()).filePath(name); }
  void pick_both_and_add_a_pair();
  QTemporaryDir dir_;
  QString left_;
  QString right_;
  Answers answers_;

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void submitOffersCarryingOnItsContextMenuOnly();
  void carryingRunsWithThePreviousResultReadWhole();
  void aPreviousFileThatIsNoResultIsRefusedBeforeTheSaveDialog();
  void cancellingThePickChangesNothing();
};

void TestCarry::initTestCase() {
  QVERIFY(dir_.isValid());
  QVERIFY(test::use_own_tmp(dir_.path()));
  left_ = path(QStringLiteral("left.xlsx"));
  right_ = path(QStringLiteral("right.xlsx"));
  test::write_workbook(left_.toStdString(), {{"A", {{"id"}, {"1"}, {"2"}}}});
  test::write_workbook(right_.toStdString(), {{"A", {{"id"}, {"1"}, {"3"}}}});
  answers = &answers_;
  seam.open_file = [] { return test::next_open_path(answers->open_paths); };
  seam.save_file = [](const SaveRequest&) {
    ++answers->save_requests;
    return answers->save_path;
  };
  seam.message = [](const std::string&, const std::string& text) { answers->messages << qs(text); };
  // Counts the call and then does the real comparison, because the carrying test needs a genuine
  // result file to carry from.
  seam.run = [](const std::string& sname, const std::string& fname1, const std::string& fname2,
                const RunProgress& progress) {
    ++answers->plain_runs;
    return tabvane_run(sname, fname1, fname2, progress);
  };
  // The real function is kept in a static before the seam's entry is replaced. The lambda captures
  // nothing, and calling seam.run_carrying from inside it would call the lambda itself again.
  const auto real_carrying = seam.run_carrying;
  static decltype(seam.run_carrying) carrying;
  carrying = real_carrying;
  seam.run_carrying = [](const std::string& sname, const std::string& fname1,
                         const std::string& fname2, const RunProgress& progress,
                         const PreviousResult& previous) {
    ++answers->carrying_runs;
    for (const PreviousPair& pair : previous.pairs) answers->previous_sheets << qs(pair.sheet);
    return carrying(sname, fname1, fname2, progress, previous);
  };
}

void TestCarry::init() {
  QVERIFY(!thread_running);
  // The pair list is a global that a new window does not empty, so pairs of the test before would
  // otherwise still count.
  shdata.clear();
  answers_.open_paths.clear();
  answers_.save_path.clear();
  answers_.save_requests = 0;
  answers_.messages.clear();
  answers_.plain_runs = 0;
  answers_.carrying_runs = 0;
  answers_.previous_sheets.clear();
  QVERIFY(test::show_new_window());
}

void TestCarry::cleanup() { test::wait_until_idle(); }

// Each pick loads its sheet titles in the background. Waiting after each one matters, since Add
// does nothing until both sides have a sheet; the count of 1 at the end confirms that both loads
// succeeded.
void TestCarry::pick_both_and_add_a_pair() {
  answers_.open_paths << left_;
  QTest::mouseClick(button1, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
  answers_.open_paths << right_;
  QTest::mouseClick(button2, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
  QTest::mouseClick(button3, Qt::LeftButton);
  QCOMPARE(dp3->count(), 1);
}

void TestCarry::submitOffersCarryingOnItsContextMenuOnly() {
  // Nothing of the window shows it: no control more, Submit's caption as it was.
  QCOMPARE(button->text(), QStringLiteral("Submit"));
  QCOMPARE(button->contextMenuPolicy(), Qt::CustomContextMenu);
  const auto menu = make_submit_menu();
  QCOMPARE(menu->actions().size(), 1);
  QCOMPARE(menu->actions().first()->text(),
           QStringLiteral("Submit carrying marks from a previous result..."));
  // A plain Submit asks for no previous result and runs without one.
  pick_both_and_add_a_pair();
  answers_.save_path = path(QStringLiteral("plain.xlsx")).toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.plain_runs.load(), 1);
  QCOMPARE(answers_.carrying_runs.load(), 0);
  QCOMPARE(answers_.messages,
           QStringList{qs(answers_.save_path) + QStringLiteral(" に保存しました")});
}

void TestCarry::carryingRunsWithThePreviousResultReadWhole() {
  pick_both_and_add_a_pair();
  const QString result = path(QStringLiteral("round.xlsx"));
  answers_.save_path = result.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.plain_runs.load(), 1);
  // The next round carries from the result it replaces.
  answers_.messages.clear();
  // The save path is still this same file, so the run overwrites the result it was given. That
  // works because the previous result is read whole before the run starts.
  answers_.open_paths << result;
  make_submit_menu()->actions().first()->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.carrying_runs.load(), 1);
  QCOMPARE(answers_.plain_runs.load(), 1);
  QCOMPARE(answers_.previous_sheets, QStringList{QStringLiteral("sh00")});
  // One request came from the plain submit and one from the carrying submit; the counter is not
  // reset between the two.
  QCOMPARE(answers_.save_requests, 2);
  QCOMPARE(answers_.messages.size(), 1);
  const QStringList lines = answers_.messages.first().split(QLatin1Char('\n'));
  QCOMPARE(lines.value(0), result + QStringLiteral(" に保存しました"));
  QCOMPARE(lines.value(1), QStringLiteral("marks carried from ") + result + QLatin1Char(':'));
  // Two differing rows (2 left only, 3 right only), no marks made yet.
  QCOMPARE(lines.value(2),
           QStringLiteral("sh00 (A / A): marks carried to 0 rows from sh00, 2 open"));
  QCOMPARE(state_of(button), State::normal);
  // The next plain Submit carries nothing again.
  answers_.messages.clear();
  QTest::mouseClick(button, Qt::LeftButton);
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.plain_runs.load(), 2);
  QCOMPARE(answers_.carrying_runs.load(), 1);
}

void TestCarry::aPreviousFileThatIsNoResultIsRefusedBeforeTheSaveDialog() {
  pick_both_and_add_a_pair();
  answers_.save_path = path(QStringLiteral("never.xlsx")).toStdString();
  // The left input is a readable workbook whose first sheet is "A". It therefore passes as a
  // workbook and is refused for its content, before a save path is asked for and before either
  // kind of run.
  answers_.open_paths << left_;
  make_submit_menu()->actions().first()->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QCOMPARE(answers_.save_requests, 0);
  QCOMPARE(answers_.plain_runs.load() + answers_.carrying_runs.load(), 0);
  QCOMPARE(answers_.messages,
           QStringList{QStringLiteral("e: ") + left_ +
                       QStringLiteral(" is not a result of tabvane: its first sheet is \"A\", "
                                      "not \"tabvane\", ") +
                       left_ + QStringLiteral(", ") + right_});
  QVERIFY(!QFile::exists(path(QStringLiteral("never.xlsx"))));
  QCOMPARE(state_of(button), State::normal);
  QCOMPARE(state_of(dp3), State::read_only);
}

void TestCarry::cancellingThePickChangesNothing() {
  pick_both_and_add_a_pair();
  make_submit_menu()->actions().first()->trigger();  // the open dialog is cancelled
  // Checked without waiting: a cancelled pick must not have started a task by the time trigger
  // returns.
  QVERIFY(!thread_running);
  QCOMPARE(state_of(button), State::normal);
  QCOMPARE(answers_.save_requests, 0);
  QVERIFY(answers_.messages.isEmpty());
}

QTEST_MAIN(TestCarry)
#include "tst_carry.moc"
