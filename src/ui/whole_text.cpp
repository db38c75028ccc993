// Tooltips with whole texts and drop-down lists that open wide enough.
#include "ui/whole_text.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace tabvane {

namespace {

// Gives the items first..last of `list` their text as tooltip.
void copy_text_to_tooltip(QComboBox* list, int first, int last) {
  for (int i = first; i <= last && i < list->count(); ++i) {
    const QString text = list->itemText(i);
    // Comparing first ends the dataChanged round that setItemData starts.
    if (list->itemData(i, Qt::ToolTipRole).toString() != text)
      list->setItemData(i, text, Qt::ToolTipRole);
  }
}

}  // namespace

WholeTextList::WholeTextList(QWidget* parent) : QComboBox(parent) {
  QAbstractItemModel* items = model();
  connect(
      items, &QAbstractItemModel::rowsInserted, this,
      [this](const QModelIndex&, int first, int last) { copy_text_to_tooltip(this, first, last); });
  connect(items, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
            if (roles.isEmpty() || roles.contains(Qt::DisplayRole))
              copy_text_to_tooltip(this, from.row(), to.row());
          });
  connect(this, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { setToolTip(text); });
}

int WholeTextList::popup_width_needed() const {
  const QAbstractItemView* list = view();
  int widest = 0;
  for (int i = 0; i < count(); ++i)
    widest = std::max(widest, list->sizeHintForIndex(model()->index(i, modelColumn())).width());
  int width = widest + 2 * list->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, list);
  if (count() > maxVisibleItems())
    width += list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
  return width;
}

void WholeTextList::showPopup() {
  // Computed here rather than on every change: a list of many sheets is
  // measured once per opening.
  view()->setMinimumWidth(popup_width_needed());
  QComboBox::showPopup();
}

void show_whole_text(QLineEdit* entry) {
  QObject::connect(entry, &QLineEdit::textChanged, entry,
                   [entry](const QString& text) { entry->setToolTip(text); });
}

}  // namespace tabvane
