// The build-time settings behind constants.h.
#include "support/constants.h"

namespace tabvane {

std::string_view version() { return TABVANE_VERSION; }

std::string_view home_url() { return TABVANE_HOME_URL; }

}  // namespace tabvane
