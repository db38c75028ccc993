// The command line's arguments as UTF-8 texts, on every system.
#pragma once

#include <string>
#include <vector>

namespace tabvane::cli {

// The arguments of main(): as given where they are bytes already (POSIX);
// on Windows read again from the wide command line and converted from
// UTF-16, since main()'s argv holds them in the ANSI code page, which
// cannot name every file. Also makes a Windows console show UTF-8 output.
class Utf8Args {
 public:
  Utf8Args(int argc, char** argv);

  int argc() const { return static_cast<int>(pointers_.size()) - 1; }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;  // into texts_, ending with a null pointer
};

}  // namespace tabvane::cli
