// What the window tests share: a temporary folder of the test's own for the
// diagnostic log, a fresh window per test, and the wait for its background work.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <string>

#include "ui/pick.h"
#include "ui/run_task.h"
#include "ui/window.h"

namespace tabvane::test {

constexpr int async_timeout_ms = 20000;

// Makes `folder`/tmp, which only this user may write to, and points TMPDIR at
// it, so that the log and every temporary file stay in the test's folder.
inline bool use_own_tmp(const QString& folder) {
  const QString tmp = QDir(folder).filePath(QStringLiteral("tmp"));
  if (!QDir().mkpath(tmp)) return false;
  if (!QFile::setPermissions(
          tmp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
    return false;
  }
  return qputenv("TMPDIR", QFile::encodeName(tmp));
}

// The open-file dialog's answers: the next of `paths`, "" (cancelled) when
// none is left.
inline std::string next_open_path(QStringList& paths) {
  return paths.isEmpty() ? std::string() : paths.takeFirst().toStdString();
}

// Builds the window afresh and shows it; false when it is never exposed.
inline bool show_new_window() {
  build_window();
  root->show();
  return QTest::qWaitForWindowExposed(root);
}

// No comparison task and no workbook load may outlive its test.
inline void wait_until_idle() {
  QTRY_VERIFY_WITH_TIMEOUT(!thread_running, async_timeout_ms);
  QTRY_VERIFY_WITH_TIMEOUT(!pick_pending(), async_timeout_ms);
}

}  // namespace tabvane::test
