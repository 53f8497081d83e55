#pragma once
#include <cstdint>

namespace tocata::platform {
// Milliseconds from a monotonic clock; only differences are meaningful.
std::uint64_t tickCount();
}  // namespace tocata::platform
