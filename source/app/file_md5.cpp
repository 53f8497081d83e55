#include "app/file_md5.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "core/text_util.h"
#include "platform/file_read.h"

namespace tocata::app {

std::optional<std::string> fileMd5Hex(const std::filesystem::path& path) {
  platform::SequentialReader reader;
  if (!reader.open(path)) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return std::nullopt;
  // Large blocks keep the digest, not the system calls, the bottleneck.
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const long got = reader.read(block.data(), block.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(got));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
  return core::hexText(digest, length);
}

bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex) {
  const auto actual = fileMd5Hex(path);
  return actual && *actual == core::asciiLower(expectedHex);
}

}  // namespace tocata::app
