#pragma once
// The system's words for the error a failed call left on the calling thread, so a failure seen
// a few frames above the call (a write the disk refused) can be named to the user.
#include <string>

namespace tocata::platform {

// Clears the calling thread's error mark, before a call whose failure is to be named.
void clearSystemError();

// The system's words for the calling thread's error mark ("No space left on device", "File too
// large"); empty when no call failed since clearSystemError.
std::string systemErrorText();

}  // namespace tocata::platform
