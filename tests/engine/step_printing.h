// Alignment steps compared and printed in test failures.
#pragma once

#include <ostream>

#include "engine/align.h"

namespace tabvane {

// reference_alignment.h defines the same two operators, so a source file can include either header
// but not both.
inline bool operator==(const Step& x, const Step& y) {
  return x.decision == y.decision && x.i == y.i && x.j == y.j;
}

// Prints only the row numbers that the decision uses, though equality compares i and j for every
// decision.
inline std::ostream& operator<<(std::ostream& os, const Step& s) {
  switch (s.decision) {
    case Decision::Pair:
      return os << "Pair(" << s.i << "," << s.j << ")";
    case Decision::LeftOnly:
      return os << "LeftOnly(" << s.i << ")";
    case Decision::RightOnly:
      return os << "RightOnly(" << s.j << ")";
    case Decision::Done:
      return os << "Done";
  }
  return os;
}

}  // namespace tabvane
