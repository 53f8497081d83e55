/*
 * Wraps getpid and gettid, narrowing each kernel id to int.
 */
#include "platform/process_ids.h"

#include <unistd.h>

namespace tocata::platform {

int currentProcessId() { return static_cast<int>(getpid()); }
int currentThreadId() { return static_cast<int>(gettid()); }

}  // namespace tocata::platform
