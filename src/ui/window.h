// The main window: its twelve controls, their states, the file pickers, the
// threshold rule and the close handler.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tabvane {

// The window and its controls, created once by build_window and used by every
// handler for the life of the process.
extern QWidget* root;
extern QLineEdit* entry1;     // left path
extern QLineEdit* entry2;     // right path
extern QLineEdit* entry3;     // column text
extern QPushButton* button1;  // Browse (left)
extern QPushButton* button2;  // Browse (right)
extern QPushButton* button;   // Submit
extern QPushButton* button3;  // Add
extern QPushButton* button4;  // Del
extern QComboBox* dropdown;   // threshold list
extern QComboBox* dp1;        // left sheet list
extern QComboBox* dp2;        // right sheet list
extern QComboBox* dp3;        // pair list control

// The three states of a control.
enum class State { normal, read_only, disabled };

void set_state(QLineEdit* entry, State state);
void set_state(QComboBox* list, State state);
void set_state(QPushButton* push, State state);
// The state a control is in.
State state_of(const QWidget* control);

// The threshold texts "0.10", "0.15", ... "1.00".
inline constexpr int threshold_count = 19;
std::string threshold_text(int index);

// The path of a program resource: in the distribution's resource folder when
// the program runs from one, else in the current working directory.
std::filesystem::path get_resource_path(const std::filesystem::path& relative_path);

// Creates the window and its controls (replacing any earlier window) without
// showing it. Needs a QApplication.
void build_window();

// Builds the window, shows it, picks the workbooks of the command line (left,
// then right; see open_start_files) and runs the event loop; returns when the
// loop ends.
int tabvane_gui(const std::vector<std::string>& paths = {});

// Browse handlers: pick a workbook and list its sheets in dp1 / dp2. The
// workbook loads off the GUI thread; the list fills once it is loaded.
void select_file1(QLineEdit* entry);
void select_file2(QLineEdit* entry);

// Loads the workbook at `path` (as the comparison run does) and returns its
// worksheet titles in order; throws when it cannot be loaded.
std::vector<std::string> load_sheet_titles(const std::string& path);

// A user's selection in the threshold list: empties entry3, enabled only at "1.00".
void on_change(int event);

// The window's close request: removes the temporary file of a save under way
// and ends the process at once.
[[noreturn]] void on_close();

}  // namespace tabvane
