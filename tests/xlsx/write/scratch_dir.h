// Test helper: a fresh empty folder per test, removed after it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tabvane::xlsx::testing {

// Builds the folder's path in SetUp from the random seed, suite and test name, so different tests
// get different folders, and TearDown deletes that same path.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* unit = ::testing::UnitTest::GetInstance();
    dir = std::filesystem::temp_directory_path() /
          ("tabvane_write_" + std::to_string(unit->random_seed()) + "_" +
           unit->current_test_info()->test_suite_name() + "_" + unit->current_test_info()->name());
    // A run that died before TearDown leaves its files here, and create_directories accepts an
    // existing folder without emptying it.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::filesystem::path dir;
};

}  // namespace tabvane::xlsx::testing
