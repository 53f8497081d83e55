// The in-order digest a download keeps while it writes: which writes extend it, which are left
// to the read-back and which start it over.
#include "download/written_prefix.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "core/text_util.h"

namespace tocata::download {
namespace {

std::string md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return core::hexText(digest, size);
}

struct Write {
  std::uint64_t offset;
  std::string bytes;
};

struct PrefixCase {
  const char* what;
  std::vector<Write> writes;
  std::string prefix;  // the bytes the digest must stand for afterwards
};

TEST(Md5Prefix, TakesOnlyBytesThatContinueTheRunFromTheFirstByte) {
  const std::vector<PrefixCase> cases = {
      {"in order", {{0, "abc"}, {3, "def"}}, "abcdef"},
      {"a later segment's bytes are left to the read-back", {{0, "abc"}, {10, "xyz"}, {3, "de"}}, "abcde"},
      {"nothing from the first byte: nothing", {{4, "abc"}}, ""},
      {"bytes written again below the end start it over", {{0, "abcdef"}, {2, "ZZ"}}, ""},
      {"a rewrite from the first byte starts it afresh", {{0, "abcdef"}, {0, "xy"}, {2, "z"}}, "xyz"},
      {"an empty write changes nothing", {{0, "ab"}, {1, ""}}, "ab"},
  };
  for (const auto& c : cases) {
    Md5Prefix md5;
    for (const auto& w : c.writes) md5.wrote(w.offset, w.bytes.data(), w.bytes.size());
    EXPECT_EQ(md5.length(), c.prefix.size()) << c.what;
    EXPECT_EQ(md5.hexDigest(), md5Hex(c.prefix)) << c.what;
  }
}

TEST(Md5Prefix, ACopyGoesOnWithoutTheOneItWasTakenFrom) {
  // The check continues a copy of the writer's digest; the writer's own must stay as it was.
  Md5Prefix written;
  written.wrote(0, "abc", 3);
  Md5Prefix copy(written);
  copy.append("def", 3);
  EXPECT_EQ(copy.hexDigest(), md5Hex("abcdef"));
  EXPECT_EQ(written.hexDigest(), md5Hex("abc"));
  EXPECT_EQ(written.length(), 3u);
}

}  // namespace
}  // namespace tocata::download
