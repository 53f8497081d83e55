#pragma once
// TLS settings every libcurl handle of the installer gets: the peer's certificate chain and
// host name are verified against the system's trust store, plus the deployment's extra CA file.
#include <curl/curl.h>

namespace tocata::net {

// Sets CURLOPT_SSL_VERIFYPEER/VERIFYHOST on and, when the deployment names a "caFile", adds
// its certificates to the trust store of the handle's connections (the system store stays).
// Returns the first libcurl error, CURLE_OK when every option was taken.
CURLcode applyTlsVerification(CURL* handle);

}  // namespace tocata::net
