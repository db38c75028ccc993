// Add and Del of the sheet-pair list and the pair lines shown in dp3.
#include "ui/pair_list.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdio>

#include "ui/pick.h"
#include "ui/text_width.h"
#include "ui/window.h"

namespace tabvane {

std::string pair_line(std::size_t number, const shdataclass& pair) {
  char head[16];
  // Numbers start at 0, so the first line begins "[00]::". They also keep the lines of equal pairs
  // apart, which Del needs to find the right one.
  std::snprintf(head, sizeof head, "[%02zu]::", number);
  return head + shrink_text(pair.sh1, pair_sheet_width) +
         "::" + shrink_text(pair.sh2, pair_sheet_width) + "::" + pair.thr +
         "::" + shrink_text(pair.col, pair_column_width);
}

void on_button_add() {
  const std::string sh1 = dp1->currentText().toStdString();
  const std::string sh2 = dp2->currentText().toStdString();
  const std::string thr = dropdown->currentText().toStdString();
  const std::string col = entry3->text().toStdString();
  // The column text may be empty, the other three may not. A sheet list is empty while its
  // workbook loads.
  if (sh1.empty() || sh2.empty() || thr.empty()) return;
  if (shdata.size() >= max_pairs) return;
  // While pairs exist both workbooks stay fixed, since the pairs name their sheets; on_button_del
  // gives Browse back once the list is empty.
  set_state(button1, State::disabled);
  set_state(button2, State::disabled);
  shdata.push_back(shdataclass{sh1, sh2, thr, col});
  dp3up();
}

void on_button_del() {
  // dp3 holds one line per pair in shdata order, so the index of the found line is also the pair's
  // position.
  const QString shown = dp3->currentText();
  const int position =
      shown.isEmpty() ? -1 : dp3->findText(shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Pair numbers are positions in shdata, so erasing also renumbers the rest.
  if (position >= 0 && static_cast<std::size_t>(position) < shdata.size()) {
    shdata.erase(shdata.begin() + position);
  }
  if (shdata.empty()) enable_browse();
  dp3up();
}

void dp3up() {
  dp3->clear();
  for (std::size_t i = 0; i < shdata.size(); ++i)
    dp3->addItem(QString::fromStdString(pair_line(i, shdata[i])));
  // The first pair is shown after each rebuild, so a second Del removes pair 0 unless another is
  // chosen.
  dp3->setCurrentIndex(shdata.empty() ? -1 : 0);
}

}  // namespace tabvane
