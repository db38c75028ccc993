// Lets the user read texts that do not fit their control: tooltips with the
// whole text, and drop-down lists that open wide enough for their longest line.
#pragma once

#include <QComboBox>

class QLineEdit;

namespace tabvane {

// A read-only drop-down list whose closed width is set by its owner. Its
// tooltip is the shown text, each item's tooltip (Qt::ToolTipRole) is the
// item's text, and its open list is at least as wide as its widest item.
class WholeTextList : public QComboBox {
 public:
  explicit WholeTextList(QWidget* parent = nullptr);
  void showPopup() override;

  // Width in pixels that the open list needs to show every item whole.
  int popup_width_needed() const;
};

// Makes the entry's tooltip follow its text.
void show_whole_text(QLineEdit* entry);

}  // namespace tabvane
