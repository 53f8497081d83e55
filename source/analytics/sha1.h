#pragma once
// SHA-1 through libtomcrypt, for the SDK's files, the device identity and the hashed key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tocata::analytics {

using Sha1Digest = std::array<std::uint8_t, 20>;

Sha1Digest sha1(const void* data, std::size_t size);

// Bytes as upper-case hexadecimal ("%02X" per byte).
std::string upperHex(const std::uint8_t* data, std::size_t size);
inline std::string upperHex(const Sha1Digest& digest) { return upperHex(digest.data(), digest.size()); }

}  // namespace tocata::analytics
