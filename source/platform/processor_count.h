#pragma once

namespace tocata::platform {
// Processors online as the system reports them; 0 when it cannot tell.
unsigned processorCount();
}  // namespace tocata::platform
