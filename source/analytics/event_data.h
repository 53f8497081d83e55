#pragma once
// One reported event.
#include <cstdint>
#include <string>

#include "analytics/record_writer.h"

namespace tocata::analytics {

struct CEventData {
  std::u16string eventId;
  std::u16string category;  // empty when not given
  std::u16string label;     // empty when not given
  std::int32_t occurTime = 0;  // seconds since 1970 (UTC), when the event was reported
  std::int32_t costTime = 0;   // always 0
  std::u16string userId;       // copy of the session's
  AttributeList attributes;    // in the order given
};

}  // namespace tocata::analytics
