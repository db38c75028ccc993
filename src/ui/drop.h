// Dropping a workbook file on a path entry: the same as picking it with that
// side's Browse button.
#pragma once

#include <optional>
#include <string>

class QMimeData;
class QPoint;

namespace tabvane {

enum class PickSide;

// A drop on the window at `position` (window coordinates): the side whose
// entry it hits and the path of the one .xlsx file it carries, when that
// side's Browse button is enabled; else nothing.
struct DropTarget {
  PickSide side;
  std::string path;
};
std::optional<DropTarget> drop_target(const QPoint& position, const QMimeData* data);

// Makes the window take .xlsx files dropped on entry1 and entry2 (also while
// they are disabled) and pick them as Browse does. Called once per window.
void accept_workbook_drops();

}  // namespace tabvane
