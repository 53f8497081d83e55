#pragma once
// The body encryption of the upload: AES-128 in ECB mode with PKCS#7 padding, so
// 1 to 16 bytes are always added; encryptions are serialised by the cipher's lock. The key is a
// deployment value ("analyticsKey").
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

using CipherKey = std::array<std::uint8_t, 16>;

class CPayloadCipher {
 public:
  void setKey(const CipherKey& key);
  // Empty for an empty input or when OpenSSL fails.
  std::vector<std::uint8_t> encrypt(const std::vector<std::uint8_t>& plain) const;

 private:
  mutable platform::Mutex lock_;
  CipherKey key_ GUARDED_BY(lock_){};
};

// 32 hexadecimal digits as a key; nothing when the text is not exactly that.
bool parseCipherKey(const std::string_view hex, CipherKey& out);

}  // namespace tocata::analytics
