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

bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex,
                    const download::WrittenPrefix* written) {
  if (written == nullptr) return fileMatchesMd5(path, expectedHex);
  platform::SequentialReader reader;
  if (!reader.open(path)) return false;
  // The stamp is taken from the open file, so the bytes read are those of the file compared.
  const auto stamp = reader.stamp();
  download::Md5Prefix md5;
  if (stamp && *stamp == written->stamp && !written->md5.failed() && written->md5.length() <= stamp->size &&
      reader.seekTo(written->md5.length())) {
    md5 = written->md5;
  } else if (!reader.seekTo(0)) {
    return false;
  }
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const long got = reader.read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) break;
    md5.append(block.data(), static_cast<size_t>(got));
  }
  const std::string actual = md5.hexDigest();
  return !actual.empty() && actual == core::asciiLower(expectedHex);
}

}  // namespace tocata::app
