// The local time of day through the thread-safe call of each system.
#include "support/local_time.h"

namespace tabvane {

std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &now) != 0) local = std::tm{};
#else
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
#endif
  return local;
}

}  // namespace tabvane
