/*
 * Fills a buffer from getrandom, looping because a call may deliver fewer bytes than asked.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

namespace tocata::platform {

bool randomBytes(void* out, std::size_t size) {
  auto* p = static_cast<unsigned char*>(out);
  while (size > 0) {
    ssize_t got = getrandom(p, size, 0);
    if (got < 0) {
      // An interrupted call is retried; any other failure gives up with the buffer partly filled.
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace tocata::platform
