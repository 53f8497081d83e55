/*
 * Reads errno on the calling thread and turns it into the system's message text.
 */
#include "platform/system_error_text.h"

#include <cerrno>
#include <system_error>

namespace tocata::platform {

void clearSystemError() { errno = 0; }

std::string systemErrorText() {
  const int error = errno;
  // Zero means no failure since clearing, which gives empty text.
  return error == 0 ? std::string() : std::generic_category().message(error);
}

}  // namespace tocata::platform
