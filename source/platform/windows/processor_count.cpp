#include "platform/processor_count.h"

#include <windows.h>

namespace tocata::platform {

unsigned processorCount() {
  // Every processor group's, not only this process's group.
  const DWORD count = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return static_cast<unsigned>(count);
}

}  // namespace tocata::platform
