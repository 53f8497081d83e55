#include "app/file_md5.h"

#include <vector>

#include "core/text_util.h"
#include "platform/file_read.h"

namespace tocata::app {
namespace {

// Adds what is left of the file to `md5`; false when it cannot be read to its end.
bool hashRest(platform::SequentialReader& reader, download::Md5Prefix& md5) {
  // Large blocks keep the digest, not the system calls, the bottleneck.
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const long got = reader.read(block.data(), block.size());
    if (got < 0) return false;
    if (got == 0) return true;
    md5.append(block.data(), static_cast<size_t>(got));
  }
}

}  // namespace

std::optional<std::string> fileMd5Hex(const std::filesystem::path& path) {
  platform::SequentialReader reader;
  download::Md5Prefix md5;
  if (!reader.open(path) || !hashRest(reader, md5)) return std::nullopt;
  std::string hex = md5.hexDigest();
  if (hex.empty()) return std::nullopt;
  return hex;
}

bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex) {
  return fileMatchesMd5(path, expectedHex, nullptr);
}

bool fileMatchesMd5(const std::filesystem::path& path, std::string_view expectedHex,
                    const download::WrittenPrefix* written) {
  platform::SequentialReader reader;
  if (!reader.open(path)) return false;
  // The stamp is taken from the open file, so the bytes read are those of the file compared.
  const bool continues = written != nullptr && !written->md5.failed() && reader.stamp() == written->stamp &&
                         written->md5.length() <= written->stamp.size;
  download::Md5Prefix md5;
  if (continues && reader.seekTo(written->md5.length())) {
    md5 = written->md5;
  } else if (!reader.seekTo(0)) {
    return false;
  }
  if (!hashRest(reader, md5)) return false;
  const std::string actual = md5.hexDigest();
  return !actual.empty() && actual == core::asciiLower(expectedHex);
}

}  // namespace tocata::app
