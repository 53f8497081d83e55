// What the download writer vouches for when it closes its file: the digest of the bytes it
// wrote from the first byte, which the check of the finished file takes instead of reading
// them back. It may only vouch for bytes the file is known to hold.
#include "download/download_writer.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>

#include "core/text_util.h"
#include "failing_close.h"
#include "platform/text.h"
#include "support/test_paths.h"

namespace tocata::download {
namespace {

std::string md5Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  return core::hexText(digest, size);
}

// Lets the file grow to `bytes` at most while it lives, so a write past that fails partway (the
// system takes what fits, then refuses with "File too large").
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = bytes;
    set_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

TEST(DownloadWriter, VouchesOnlyForBytesTheFileIsKnownToHold) {
  struct Case {
    const char* what;
    bool writeRefusedPartway;  // a rewrite below the hashed run's end fails after some bytes
    bool closeRefused;         // the close reports that written data was not kept
    bool vouches;
  } cases[] = {
      {"every write and the close succeed", false, false, true},
      {"the close reports lost data", false, true, false},
      {"a write fails partway through hashed bytes", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    const auto target = dir / "pkg.zip";
    DownloadWriter writer(platform::utf8ToUtf16(target.string()));
    ASSERT_TRUE(writer.prepare(0));
    ASSERT_TRUE(writer.writeAt(0, "abcdef", 6));
    if (c.writeRefusedPartway) {
      // The rewrite from byte 2 gets as far as byte 8 and then fails: the file holds
      // "abXYZWVU" while the hashed run still stands for "abcdef".
      FileSizeLimit limit(8);
      ASSERT_TRUE(limit.set());
      EXPECT_FALSE(writer.writeAt(2, "XYZWVUTS", 8));
    }
    {
      std::optional<testing::FailingClose> failing;
      if (c.closeRefused) failing.emplace(target);
      writer.close();
      if (failing) {
        ASSERT_EQ(failing->failedCloses(), 1);
      }
    }
    const auto prefix = writer.writtenPrefix();
    EXPECT_EQ(prefix.has_value(), c.vouches);
    if (prefix) {
      // What it vouches for is what the file holds.
      const std::string held = test::readFile(target).substr(0, prefix->md5.length());
      EXPECT_EQ(prefix->md5.hexDigest(), md5Hex(held));
    }
  }
}

}  // namespace
}  // namespace tocata::download
