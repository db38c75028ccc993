// Run from an installed bin/ folder: prints where the window looks for its
// icon and whether Qt can load an image from it; exits 1 when it cannot.
#include <QApplication>
#include <QIcon>
#include <cstdio>

#include "ui/window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::filesystem::path icon = tabvane::get_resource_path("icon.ico");
  const QIcon loaded(QString::fromStdString(icon.string()));
  const bool ok = !loaded.availableSizes().isEmpty();
  std::printf("%s %s\n", icon.string().c_str(), ok ? "loaded" : "not loaded");
  return ok ? 0 : 1;
}
