/*
 * Computes SHA-1 with libtomcrypt in a single init, process and done pass, and prints bytes as
 * upper-case hexadecimal through the core text helper.
 */
#include "analytics/sha1.h"

#include <tomcrypt.h>

#include "core/text_util.h"

namespace tocata::analytics {

Sha1Digest sha1(const void* data, std::size_t size) {
  hash_state state;
  sha1_init(&state);
  sha1_process(&state, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  Sha1Digest out{};
  sha1_done(&state, out.data());
  return out;
}

std::string upperHex(const std::uint8_t* data, std::size_t size) { return core::hexText(data, size, true); }

}  // namespace tocata::analytics
