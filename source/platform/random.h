#pragma once
// Random bytes from the kernel (getrandom), for identifiers such as GUIDs.
#include <cstddef>

namespace tocata::platform {

// Fills `size` bytes; false when the kernel could not supply them (the buffer is then unusable).
bool randomBytes(void* out, std::size_t size);

}  // namespace tocata::platform
