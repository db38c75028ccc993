// Loads a picked workbook on its own thread and hands the sheet titles back
// to the GUI thread, so that the window keeps repainting while it loads.
#include "ui/pick.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <array>
#include <cstdint>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/pairs.h"
#include "report/run.h"
#include "support/dlog.h"
#include "ui/seam.h"
#include "ui/window.h"

namespace tabvane {

namespace {

// What a load gives: the titles, or why the workbook cannot be read.
struct Titles {
  std::optional<std::vector<std::string>> titles;
  std::string why;  // "cannot read: ..." when there are no titles
};

// Per side, on the GUI thread: the number of the latest pick, and whether it
// still loads.
std::array<std::uint64_t, 2> latest_pick{};
std::array<bool, 2> side_loading{};
// Loads started and not yet reported back, over both sides.
int loads_out = 0;

std::size_t index_of(PickSide side) { return side == PickSide::left ? 0 : 1; }
QLineEdit* entry_of(PickSide side) { return side == PickSide::left ? entry1 : entry2; }
QComboBox* list_of(PickSide side) { return side == PickSide::left ? dp1 : dp2; }
QPushButton* browse_of(PickSide side) { return side == PickSide::left ? button1 : button2; }

// Shows what nothing else shows of a workbook that cannot be read: the
// reason as the empty list's placeholder and tooltip, and below the path in
// the entry's tooltip. An empty `why` takes them away.
void show_why(QLineEdit* entry, QComboBox* list, const std::string& why) {
  const QString text = QString::fromStdString(why);
  list->setPlaceholderText(text);
  list->setToolTip(text);
  entry->setToolTip(why.empty() ? entry->text() : entry->text() + QLatin1Char('\n') + text);
}

// Shows the outcome of a load in `list`; runs on the GUI thread.
void show_titles(QLineEdit* entry, QComboBox* list, const std::string& path, const Titles& loaded) {
  list->clear();
  if (!loaded.titles) {
    dlog("e, 指定されたファイル（" + path + "）が開けませんでした");
    dlog("e, " + loaded.why);
    list->setCurrentIndex(-1);
    show_why(entry, list, loaded.why);
    return;
  }
  for (const std::string& title : *loaded.titles) list->addItem(QString::fromStdString(title));
  list->setCurrentIndex(loaded.titles->empty() ? -1 : 0);
}

// A load has ended: unless a later pick or a new window made it void, show
// its outcome and give Browse back.
void load_ended(PickSide side, std::uint64_t pick, const QPointer<QComboBox>& list,
                const std::string& path, const Titles& titles) {
  --loads_out;
  QApplication::restoreOverrideCursor();
  const std::size_t i = index_of(side);
  if (pick != latest_pick[i]) return;
  side_loading[i] = false;
  if (list.isNull()) return;
  show_titles(entry_of(side), list.data(), path, titles);
  if (shdata.empty()) set_state(browse_of(side), State::normal);
}

}  // namespace

void pick_workbook(PickSide side, const std::string& path) {
  QLineEdit* entry = entry_of(side);
  set_state(entry, State::normal);
  entry->setText(QString::fromStdString(path));
  set_state(entry, State::disabled);
  // Empty until the titles arrive: Add ignores a side that shows no sheet.
  list_of(side)->clear();
  list_of(side)->setCurrentIndex(-1);
  show_why(entry, list_of(side), {});
  set_state(browse_of(side), State::disabled);

  const std::size_t i = index_of(side);
  const std::uint64_t pick = ++latest_pick[i];
  side_loading[i] = true;
  ++loads_out;
  QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
  // Detached: a load never keeps the process alive; closing the window ends it.
  std::thread([side, pick, list = QPointer<QComboBox>(list_of(side)), path = path,
               read = seam.sheet_titles]() mutable {
    Titles titles;
    try {
      titles.titles = read(path);
    } catch (const std::exception& e) {
      titles.why = cannot_read_text(e);
    } catch (...) {
      titles.why = "cannot read: unexpected failure";
    }
    QMetaObject::invokeMethod(
        qApp,
        [side, pick, list = std::move(list), path = std::move(path), titles = std::move(titles)] {
          load_ended(side, pick, list, path, titles);
        },
        Qt::QueuedConnection);
  }).detach();
}

bool pick_pending() { return loads_out > 0; }

void enable_browse() {
  for (PickSide side : {PickSide::left, PickSide::right}) {
    if (!side_loading[index_of(side)]) set_state(browse_of(side), State::normal);
  }
}

}  // namespace tabvane
