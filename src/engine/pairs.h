// The sheet pair record and the process-wide pair list.
#pragma once

#include <string>
#include <vector>

namespace tabvane {

// One sheet pair, exactly as the user chose or typed it.
struct shdataclass {
  std::string sh1;  // left sheet title
  std::string sh2;  // right sheet title
  std::string thr;  // threshold text, "0.10" ... "1.00"
  std::string col;  // column text, possibly empty
};

constexpr std::size_t max_pairs = 32;

// The pair list: pair number = index (0 ... n-1, no gaps). Written by the GUI
// thread while no run is active; read by the comparison run.
extern std::vector<shdataclass> shdata;

}  // namespace tabvane
