#pragma once
// Identifiers of the running process and the calling thread, as the kernel numbers them.

namespace tocata::platform {

int currentProcessId();
int currentThreadId();  // the kernel thread id (gettid), unique across the system while it runs

}  // namespace tocata::platform
