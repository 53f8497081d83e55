#include "analytics/sha1.h"

#include <tomcrypt.h>

namespace tocata::analytics {

Sha1Digest sha1(const void* data, std::size_t size) {
  hash_state state;
  sha1_init(&state);
  sha1_process(&state, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  Sha1Digest out{};
  sha1_done(&state, out.data());
  return out;
}

std::string upperHex(const std::uint8_t* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

}  // namespace tocata::analytics
