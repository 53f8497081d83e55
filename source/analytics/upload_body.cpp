/*
 * Turns payload text written in `charset` into an upload body: decoded to UTF-16, re-encoded as
 * UTF-8, gzipped, then encrypted by the given cipher, or empty when compression gives nothing.
 */
#include "analytics/upload_body.h"

#include "analytics/payload_gzip.h"
#include "platform/text.h"

namespace tocata::analytics {

UploadBody buildUploadBody(std::string_view text, const std::string& charset, const CPayloadCipher& cipher) {
  const std::string utf8 = platform::utf16ToUtf8(platform::charsetToUtf16(text, charset.c_str()));
  const std::vector<std::uint8_t> gz = gzipMember(utf8);
  if (gz.empty()) return {};
  return cipher.encrypt(gz);
}

}  // namespace tocata::analytics
