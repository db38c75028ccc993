// Dropping workbook files on the window: the same as picking them with the
// Browse buttons.
#pragma once

#include <string>
#include <vector>

class QMimeData;
class QPoint;

namespace tabvane {

enum class PickSide;

// One workbook of a drop and the side that picks it.
struct DropTarget {
  PickSide side;
  std::string path;
};

// What a drop on the window at `position` (window coordinates) picks, in
// order; empty when it picks nothing. One .xlsx file goes to the side whose
// entry it hits, when that side's Browse button is enabled; two .xlsx files
// dropped together anywhere on the window go to the left and the right side
// in the order given, when both Browse buttons are enabled.
std::vector<DropTarget> drop_targets(const QPoint& position, const QMimeData* data);

// Makes the window take .xlsx files dropped on it (also on the disabled path
// entries) and pick them as Browse does. Called once per window.
void accept_workbook_drops();

}  // namespace tabvane
