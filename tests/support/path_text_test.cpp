// Paths made from UTF-8 texts name the same files as the texts, on every system.
#include "support/path_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tabvane {
namespace {

namespace fs = std::filesystem;

TEST(PathText, TextsRoundTripThroughPaths) {
  // Non-ASCII names, spaces and a separator as typed; no code page in between.
  for (const std::string text : {"plain.xlsx", "審査 資料/左 ファイル.xlsx", "é ü 😀.xlsx", ""}) {
    EXPECT_EQ(path_utf8(utf8_path(text)), text);
  }
}

TEST(PathText, AJapaneseFolderAndFileAreCreatedAndFoundByTheirUtf8Names) {
  const fs::path base = fs::temp_directory_path() / utf8_path("tabvane-path-text 審査");
  fs::remove_all(base);
  const fs::path file = base / utf8_path("左 ファイル.txt");
  fs::create_directories(base);
  { std::ofstream(file) << "x"; }
  bool found = false;
  for (const auto& entry : fs::directory_iterator(base))
    found = found || path_utf8(entry.path().filename()) == "左 ファイル.txt";
  EXPECT_TRUE(found);
  EXPECT_EQ(path_utf8(file.filename()), "左 ファイル.txt");
  fs::remove_all(base);
}

}  // namespace
}  // namespace tabvane
