// The process-wide pair list.
#include "engine/pairs.h"

namespace tabvane {

std::vector<shdataclass> shdata;

}  // namespace tabvane
