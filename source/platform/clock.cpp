/*
 * Reads the monotonic clock and folds seconds and nanoseconds into one millisecond count.
 */
#include "platform/clock.h"

#include <time.h>

namespace tocata::platform {
std::uint64_t tickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}
}  // namespace tocata::platform
