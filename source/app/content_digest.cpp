/*
 * Computes SHA-256 digests through OpenSSL's EVP interface, of a byte string or of a file read in
 * 1 MiB blocks, and checks digest text for its shape. A small RAII context carries a success flag,
 * so a failure at any step surfaces only when the digest is finished.
 */
#include "app/content_digest.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/text_util.h"
#include "platform/file_read.h"

namespace tocata::app {
namespace {

struct DigestContext {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  // False when the context could not be allocated or initialised; add() then does nothing and
  // hex() gives nothing.
  bool ok = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;

  void add(const void* data, std::size_t size) { ok = ok && EVP_DigestUpdate(context.get(), data, size) == 1; }
  std::optional<std::string> hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok || EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return std::nullopt;
    return core::hexText(digest, size);
  }
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  DigestContext digest;
  digest.add(bytes.data(), bytes.size());
  // OpenSSL's SHA-256 fails only when it cannot allocate its context; an empty digest then
  // matches no recorded one, so nothing is taken for the installation's.
  return digest.hex().value_or(std::string());
}

std::optional<std::string> fileSha256Hex(const std::filesystem::path& path) {
  platform::SequentialReader reader;
  if (!reader.open(path)) return std::nullopt;
  DigestContext digest;
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const long got = reader.read(block.data(), block.size());
    // A read error drops the partial digest rather than returning one of a truncated file.
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    digest.add(block.data(), static_cast<std::size_t>(got));
  }
  return digest.hex();
}

bool isSha256Hex(std::string_view text) {
  // Only exactly 64 characters from 0-9 and a-f pass; a single upper-case letter fails the check.
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tocata::app
