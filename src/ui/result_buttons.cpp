// Offers the saved result from the end-of-run message.
#include "ui/result_buttons.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QUrl>

namespace tabvane {

namespace {

std::string offered;  // GUI thread only

QString qt_text(const std::string& text) { return QString::fromStdString(text); }

// Adds a button that calls `action` and leaves the message open.
void add_action(QMessageBox& box, const char* caption, const std::function<void()>& action) {
  QPushButton* push = box.addButton(QString::fromLatin1(caption), QMessageBox::ActionRole);
  // The box dismisses itself on any of its buttons; this one only opens.
  QObject::disconnect(push, &QAbstractButton::clicked, nullptr, nullptr);
  QObject::connect(push, &QAbstractButton::clicked, &box, action);
}

}  // namespace

std::function<bool(const std::string& path)> open_location = [](const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(qt_text(path)));
};

void offer_result(const std::string& path) { offered = path; }

const std::string& offered_result() { return offered; }

void add_result_buttons(QMessageBox& box) {
  if (offered.empty()) return;
  const QFileInfo result(qt_text(offered));
  const std::string file = result.absoluteFilePath().toStdString();
  const std::string folder = result.absolutePath().toStdString();
  add_action(box, "Open result", [file] { open_location(file); });
  add_action(box, "Show in folder", [folder] { open_location(folder); });
  // Return and Escape still mean OK.
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
}

}  // namespace tabvane
