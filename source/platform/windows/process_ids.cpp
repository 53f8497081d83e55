/*
 * Returns this process's and thread's Windows ids, cast to int.
 */
#include "platform/process_ids.h"

#include <windows.h>

namespace tocata::platform {

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }
int currentThreadId() { return static_cast<int>(::GetCurrentThreadId()); }

}  // namespace tocata::platform
