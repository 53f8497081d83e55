/*
 * Keeps the upload key behind a mutex and encrypts bodies through OpenSSL's EVP interface.
 * parseCipherKey turns the configured hex text into the 16 bytes that setKey stores.
 */
#include "analytics/payload_cipher.h"

#include <openssl/evp.h>

#include <memory>
#include <string_view>

namespace tocata::analytics {

void CPayloadCipher::setKey(const CipherKey& key) {
  platform::MutexLock lock(lock_);
  key_ = key;
}

std::vector<std::uint8_t> CPayloadCipher::encrypt(const std::vector<std::uint8_t>& plain) const {
  if (plain.empty()) return {};
  // The lock is held for the whole encryption, so a concurrent setKey cannot change the key
  // partway through a body.
  platform::MutexLock lock(lock_);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key_.data(), nullptr) != 1) return {};
  EVP_CIPHER_CTX_set_padding(ctx.get(), 1);  // PKCS#7
  // Padding adds 1 to 16 bytes, so this rounds up to the next full block: 20 bytes give 32, and 32
  // give 48.
  std::vector<std::uint8_t> out(16 * (plain.size() / 16 + 1));
  int written = 0, last = 0;
  if (EVP_EncryptUpdate(ctx.get(), out.data(), &written, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
    return {};
  }
  out.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(last));
  return out;
}

// Writes `out` only after all 32 digits parse, so a bad text leaves the previous key as it was;
// either letter case is accepted.
bool parseCipherKey(const std::string_view hex, CipherKey& out) {
  if (hex.size() != 32) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  CipherKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int hi = nibble(hex[2 * i]), lo = nibble(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The high digit comes first: "a5" gives 0xA5.
    key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  out = key;
  return true;
}

}  // namespace tocata::analytics
