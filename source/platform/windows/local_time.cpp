/*
 * Gives the local wall-clock time to the millisecond, and Unix time in seconds narrowed to 32
 * bits.
 */
#include "platform/local_time.h"

#include <windows.h>

#include <ctime>

namespace tocata::platform {

LocalTime localTimeNow() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

std::int32_t unixTimeNow() { return static_cast<std::int32_t>(std::time(nullptr)); }

}  // namespace tocata::platform
