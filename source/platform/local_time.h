#pragma once
// The wall clock: local broken-down time with milliseconds, and UTC seconds since 1970.
#include <cstdint>

namespace tocata::platform {

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month 1 to 12
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

LocalTime localTimeNow();

// Seconds since 1970 (UTC), cut to 32 bits as the analytics records carry them.
std::int32_t unixTimeNow();

}  // namespace tocata::platform
