// The real dialogs and message boxes of the window, and the seam's defaults.
#include "ui/seam.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include "report/run.h"
#include "report/run_io.h"
#include "ui/result_buttons.h"
#include "ui/window.h"

namespace tabvane {

// The initialisers are matched to the members of Seam by position, so a member added or moved
// there must be added or moved here too.
Seam seam{qt_open_file,
          qt_save_file,
          qt_message,
          [](const std::string& sname, const std::string& fname1, const std::string& fname2,
             const RunProgress& progress) { return tabvane_run(sname, fname1, fname2, progress); },
          load_sheet_titles,
          [](const std::string& sname, const std::string& fname1, const std::string& fname2,
             const RunProgress& progress, const PreviousResult& previous) {
            RunIo io = xlsx_run_io();
            // Only a pointer is stored: `previous` must stay alive and unchanged until the run
            // returns, which it does here because the call is made before this lambda ends.
            io.carry = &previous;
            return tabvane_run_with(io, sname, fname1, fname2, progress);
          }};

std::string qt_open_file() { return QFileDialog::getOpenFileName(root).toStdString(); }

std::string qt_save_file(const SaveRequest& request) {
  QFileDialog dialog(root);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // AnyFile accepts a name that does not exist yet, as a new result needs.
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QString::fromStdString(request.default_suffix));
  QStringList filters;
  for (const std::string& f : request.filters) filters << QString::fromStdString(f);
  dialog.setNameFilters(filters);
  dialog.selectFile(QString::fromStdString(request.initial_name));
  // Cancelling gives the empty string, which callers of the seam take as "no path chosen".
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? std::string() : files.first().toStdString();
}

void qt_message(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title),
                  QString::fromStdString(text), QMessageBox::Ok, root);
  // Added before exec(), which blocks until the box is dismissed.
  add_result_buttons(box);
  box.exec();
}

}  // namespace tabvane
