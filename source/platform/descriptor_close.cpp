/*
 * Sends every close through an atomic function pointer that starts at the system close.
 */
#include "platform/descriptor_close.h"

#include <unistd.h>

#include <atomic>

namespace tocata::platform {
namespace {

int systemClose(int fd) { return ::close(fd); }

std::atomic<CloseCall> closeCall{&systemClose};

}  // namespace

bool closeDescriptor(int fd) { return closeCall.load()(fd) == 0; }

// A null call puts the system close back.
CloseCall replaceCloseCall(CloseCall call) { return closeCall.exchange(call != nullptr ? call : &systemClose); }

}  // namespace tocata::platform
