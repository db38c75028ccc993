// Two comparison runs in one process, as the window makes them: compares
// sheet "Data" of LEFT and RIGHT twice and saves OUT1, then OUT2.
#include <cstdio>

#include "engine/pairs.h"
#include "report/run.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s LEFT RIGHT OUT1 OUT2\n", argv[0]);
    return 2;
  }
  tabvane::shdata = {{"Data", "Data", "1.00", ""}};
  for (int k = 3; k <= 4; ++k) {
    const std::string result = tabvane::tabvane(argv[k], argv[1], argv[2]);
    if (result != argv[k]) {
      std::fprintf(stderr, "run %d: %s\n", k - 2, result.c_str());
      return 1;
    }
  }
  return 0;
}
