// Points the diagnostic log at a private temporary folder and reads its messages back.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/dlog_testing.h"

namespace tabvane::testing {

class LogCapture {
 public:
  LogCapture() {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("tabvane-report-test-" + std::to_string(random()));
    std::filesystem::create_directories(dir_);
    // The log stays in a temporary directory that only this user may write to.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    previous_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    set_tmpdir(dir_.string());
    dlog_testing::reset();
  }
  ~LogCapture() {
    set_tmpdir(previous_);
    dlog_testing::reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The message field of every line logged so far.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "tabvane.log", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::size_t first = line.find(", ");
      const std::size_t second = first == std::string::npos ? first : line.find(", ", first + 2);
      out.push_back(second == std::string::npos ? line : line.substr(second + 2));
    }
    return out;
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  static void set_tmpdir(const std::string& value) {
#ifdef _WIN32
    _putenv_s("TMP", value.c_str());
#else
    if (value.empty()) {
      unsetenv("TMPDIR");
    } else {
      setenv("TMPDIR", value.c_str(), 1);
    }
#endif
  }

  std::filesystem::path dir_;
  std::string previous_;
};

}  // namespace tabvane::testing
