#pragma once
// An upload body from a payload text: the text converted from the ANSI code page to
// UTF-8, one gzip member, then AES-128-ECB with PKCS#7. Empty when compression or encryption
// fails.
#include <string>
#include <string_view>

#include "analytics/data_store.h"
#include "analytics/payload_cipher.h"

namespace tocata::analytics {

// `charset`: the iconv name the payload text is written in.
UploadBody buildUploadBody(std::string_view text, const std::string& charset, const CPayloadCipher& cipher);

}  // namespace tocata::analytics
