// The main window: building the grid of controls, the file pickers, the
// threshold rule and the close handler.
#include "ui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGridLayout>
#include <QIcon>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "report/texts.h"
#include "support/constants.h"
#include "support/path_text.h"
#include "support/pending_file.h"
#include "ui/drop.h"
#include "ui/pair_list.h"
#include "ui/pick.h"
#include "ui/run_task.h"
#include "ui/seam.h"
#include "ui/start.h"
#include "ui/whole_text.h"
#include "xlsx/read/workbook_reader.h"

namespace tabvane {

QWidget* root = nullptr;
QLineEdit* entry1 = nullptr;
QLineEdit* entry2 = nullptr;
QLineEdit* entry3 = nullptr;
QPushButton* button1 = nullptr;
QPushButton* button2 = nullptr;
QPushButton* button = nullptr;
QPushButton* button3 = nullptr;
QPushButton* button4 = nullptr;
QComboBox* dropdown = nullptr;
QComboBox* dp1 = nullptr;
QComboBox* dp2 = nullptr;
QComboBox* dp3 = nullptr;

namespace {

// The top-level window; a subclass only to route the close request.
class RootWindow : public QWidget {
 protected:
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    on_close();
  }
};

// A Qt path text as a path.
std::filesystem::path from_qt(const QString& path) { return utf8_path(path.toStdString()); }

// A path as a Qt text.
QString to_qt(const std::filesystem::path& path) {
  const std::string text = path_utf8(path);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Pixels of `chars` average characters of the control's font.
int char_pixels(const QWidget* w, int chars) { return w->fontMetrics().averageCharWidth() * chars; }

// Width of a line edit whose text area is `chars` average characters wide.
int entry_width(QLineEdit* e, int chars) {
  QStyleOptionFrame opt;
  opt.initFrom(e);
  opt.lineWidth = e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e);
  opt.midLineWidth = 0;
  opt.state |= QStyle::State_Sunken;
  const QMargins margins = e->textMargins();
  // QLineEdit keeps 2 pixels between its frame and its text on either side.
  const int text = char_pixels(e, chars) + 4 + margins.left() + margins.right();
  return e->style()
      ->sizeFromContents(QStyle::CT_LineEdit, &opt, QSize(text, e->fontMetrics().height()), e)
      .width();
}

// Width of a drop-down list whose shown text is `chars` average characters wide.
int list_width(QComboBox* c, int chars) {
  QStyleOptionComboBox opt;
  opt.initFrom(c);
  opt.editable = false;
  opt.frame = true;
  return c->style()
      ->sizeFromContents(QStyle::CT_ComboBox, &opt,
                         QSize(char_pixels(c, chars), c->fontMetrics().height()), c)
      .width();
}

// Width of a push button whose caption area is `text_pixels` wide.
int button_width(QPushButton* b, int text_pixels) {
  QStyleOptionButton opt;
  opt.initFrom(b);
  opt.features = QStyleOptionButton::None;
  // Measured without a caption, so that the style's minimum button width
  // does not override the asked width.
  return b->style()
      ->sizeFromContents(QStyle::CT_PushButton, &opt, QSize(text_pixels, b->fontMetrics().height()),
                         b)
      .width();
}

// Puts `control` into its grid cell, centred, with the outer spacing given.
void place(QGridLayout* grid, QWidget* control, int row, int column, int span, int hpad, int vpad) {
  auto* cell = new QVBoxLayout;
  cell->setContentsMargins(hpad, vpad, hpad, vpad);
  cell->setSpacing(0);
  cell->addWidget(control, 0, Qt::AlignCenter);
  grid->addLayout(cell, row, column, 1, span);
}

// A drop-down list that the user can only choose from, showing `height` rows when open.
QComboBox* make_list(QWidget* parent, int chars, int height) {
  auto* list = new WholeTextList(parent);
  list->setEditable(false);
  // Styles with a native pop-up ignore maxVisibleItems unless told otherwise.
  list->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
  list->setMaxVisibleItems(height);
  list->setFixedWidth(list_width(list, chars));
  return list;
}

// A single-line text entry `chars` average characters wide, in `state`.
QLineEdit* make_entry(QWidget* parent, int chars, State state) {
  auto* entry = new QLineEdit(parent);
  entry->setFixedWidth(entry_width(entry, chars));
  set_state(entry, state);
  return entry;
}

// A push button, `chars` average characters wide, or as wide as its caption when 0.
QPushButton* make_button(QWidget* parent, const char* caption, int chars) {
  auto* push = new QPushButton(QString::fromLatin1(caption), parent);
  push->setAutoDefault(false);
  const int text =
      chars > 0 ? char_pixels(push, chars) : push->fontMetrics().horizontalAdvance(push->text());
  push->setFixedWidth(button_width(push, text));
  return push;
}

// Picks a workbook for one side with the open-file dialog.
void select_file(PickSide side) {
  const std::string path = seam.open_file();
  if (path.empty()) return;
  pick_workbook(side, path);
}

}  // namespace

void set_state(QLineEdit* entry, State state) {
  entry->setEnabled(state != State::disabled);
  if (state != State::disabled) entry->setReadOnly(state == State::read_only);
}

void set_state(QComboBox* list, State state) {
  // A drop-down list is never editable: normal and read-only are the same to it.
  list->setEnabled(state != State::disabled);
}

void set_state(QPushButton* push, State state) { push->setEnabled(state != State::disabled); }

State state_of(const QWidget* control) {
  if (!control->isEnabled()) return State::disabled;
  if (const auto* entry = qobject_cast<const QLineEdit*>(control)) {
    return entry->isReadOnly() ? State::read_only : State::normal;
  }
  if (const auto* list = qobject_cast<const QComboBox*>(control)) {
    return list->isEditable() ? State::normal : State::read_only;
  }
  return State::normal;
}

std::string threshold_text(int index) {
  const int hundredths = 5 * (index + 2);
  char text[24];
  std::snprintf(text, sizeof text, "%d.%02d", hundredths / 100, hundredths % 100);
  return text;
}

std::filesystem::path get_resource_path(const std::filesystem::path& relative_path) {
  if (QCoreApplication::instance() != nullptr) {
    // The distribution keeps its resources in "resources" next to the program
    // (build tree, zip distribution) or in share/tabvane (installed).
    const QDir program_dir(QCoreApplication::applicationDirPath());
    for (const char* folder : {"resources", "../share/tabvane"}) {
      const QString dir = program_dir.absoluteFilePath(QString::fromLatin1(folder));
      if (QDir(dir).exists()) return from_qt(QDir::cleanPath(dir)) / relative_path;
    }
  }
  std::error_code ec;
  return std::filesystem::absolute(std::filesystem::current_path(ec), ec) / relative_path;
}

void build_window() {
  delete root;
  auto* window = new RootWindow;
  root = window;
  root->setWindowTitle(QString::fromUtf8(toolname.data(), static_cast<int>(toolname.size())));
  root->setWindowIcon(QIcon(to_qt(get_resource_path("icon.ico"))));

  auto* grid = new QGridLayout(root);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  grid->setSizeConstraint(QLayout::SetFixedSize);  // not resizable

  entry1 = make_entry(root, 40, State::read_only);
  place(grid, entry1, 0, 0, 2, 3, 3);
  button1 = make_button(root, "Browse", 0);
  place(grid, button1, 0, 2, 1, 3, 3);
  dropdown = make_list(root, 4, 8);
  place(grid, dropdown, 0, 3, 1, 3, 3);
  entry2 = make_entry(root, 40, State::read_only);
  place(grid, entry2, 1, 0, 2, 3, 3);
  button2 = make_button(root, "Browse", 0);
  place(grid, button2, 1, 2, 1, 3, 3);
  button = make_button(root, "Submit", 0);
  place(grid, button, 1, 3, 1, 0, 3);
  dp1 = make_list(root, 12, 8);
  place(grid, dp1, 2, 0, 1, 3, 3);
  dp2 = make_list(root, 12, 8);
  place(grid, dp2, 2, 1, 1, 3, 3);
  entry3 = make_entry(root, 6, State::normal);
  place(grid, entry3, 2, 2, 1, 3, 3);
  button3 = make_button(root, "Add", 4);
  place(grid, button3, 2, 3, 1, 0, 3);
  dp3 = make_list(root, 46, 8);
  place(grid, dp3, 3, 0, 3, 3, 3);
  button4 = make_button(root, "Del", 4);
  place(grid, button4, 3, 3, 1, 0, 3);

  for (int i = 0; i < threshold_count; ++i)
    dropdown->addItem(QString::fromStdString(threshold_text(i)));
  dropdown->setCurrentIndex(threshold_count - 1);
  QObject::connect(dropdown, &QComboBox::activated, root, &on_change);
  show_whole_text(entry1);
  show_whole_text(entry2);
  accept_workbook_drops();

  QObject::connect(button1, &QPushButton::clicked, root, [] { select_file1(entry1); });
  QObject::connect(button2, &QPushButton::clicked, root, [] { select_file2(entry2); });
  QObject::connect(button, &QPushButton::clicked, root, [] { on_button_click(); });
  // Submit carrying the marks of a previous result: on Submit's context
  // menu only, so that the window and a plain Submit stay as they are.
  button->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(button, &QPushButton::customContextMenuRequested, root,
                   [](const QPoint& at) { make_submit_menu()->exec(button->mapToGlobal(at)); });
  QObject::connect(button3, &QPushButton::clicked, root, [] { on_button_add(); });
  QObject::connect(button4, &QPushButton::clicked, root, [] { on_button_del(); });
}

int tabvane_gui(const std::vector<std::string>& paths) {
  build_window();
  root->show();
  open_start_files(paths);
  return QApplication::exec();
}

void select_file1(QLineEdit* /*entry*/) { select_file(PickSide::left); }

void select_file2(QLineEdit* /*entry*/) { select_file(PickSide::right); }

std::vector<std::string> load_sheet_titles(const std::string& path) {
  std::vector<std::string> titles;
  const auto workbook = xlsx::load_workbook(utf8_path(path));
  for (std::size_t i = 0; i < workbook->sheet_count(); ++i)
    titles.push_back(workbook->sheet_title(i));
  return titles;
}

void on_change(int /*event*/) {
  const QString shown = dropdown->currentText();
  set_state(entry3, State::normal);
  entry3->clear();
  if (shown != QLatin1String("1.00")) set_state(entry3, State::disabled);
}

void on_close() {
  // A running comparison is abandoned. A save under way is abandoned too: its
  // temporary file is removed here, before the process ends, and the save
  // path keeps whatever file it had; a save whose rename has happened is whole.
  remove_pending_files();
  if (root != nullptr) root->hide();
  std::_Exit(EXIT_SUCCESS);
}

}  // namespace tabvane
