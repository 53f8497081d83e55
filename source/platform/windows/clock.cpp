/*
 * A 64-bit millisecond count since the system started, from GetTickCount64.
 */
#include "platform/clock.h"

#include <windows.h>

namespace tocata::platform {
std::uint64_t tickCount() { return ::GetTickCount64(); }
}  // namespace tocata::platform
