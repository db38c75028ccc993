// Picking a workbook for one side of the window: its path goes into the side's
// entry at once, its worksheet titles into the side's sheet list once a
// loading thread has read them.
#pragma once

#include <string>

namespace tabvane {

enum class PickSide { left, right };

// Shows `path` in the side's entry (disabled), empties its sheet list,
// disables its Browse button and starts loading the workbook off the GUI
// thread under a busy cursor. When the load ends the list shows the titles,
// or stays empty and the log gets the line "e, 指定されたファイル（{path}）が開けませんでした"
// followed by "e, cannot read: {why}", and that reason, "cannot read: {why}",
// becomes the list's placeholder and tooltip and the second line of the
// entry's tooltip (no message box); then Browse comes back unless pairs exist. A later pick of the
// same side makes the result of an earlier one void. GUI thread only.
void pick_workbook(PickSide side, const std::string& path);

// Whether a load started by pick_workbook has not reported back yet.
bool pick_pending();

// Enables the Browse button of each side whose workbook is not loading.
void enable_browse();

}  // namespace tabvane
