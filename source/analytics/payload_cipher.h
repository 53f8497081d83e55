#pragma once
// The body encryption of the upload: AES-128 in ECB mode with PKCS#7 padding, so
// 1 to 16 bytes are always added; encryptions are serialised by the cipher's lock. The key is a
// deployment value ("analyticsKey").
#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tocata::analytics {

using CipherKey = std::array<std::uint8_t, 16>;

class CPayloadCipher {
 public:
  void setKey(const CipherKey& key);
  // Empty for an empty input or when OpenSSL fails.
  std::vector<std::uint8_t> encrypt(const std::vector<std::uint8_t>& plain) const;

 private:
  mutable std::mutex lock_;
  CipherKey key_{};
};

// 32 hexadecimal digits as a key; nothing when the text is not exactly that.
bool parseCipherKey(const std::string_view hex, CipherKey& out);

}  // namespace tocata::analytics
