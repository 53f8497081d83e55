#pragma once
// Owning wrappers for libcurl easy handles and header lists, and the settings every handle of
// the installer starts with.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "net/http_header_map.h"
#include "net/transfer_limits.h"

namespace tocata::net {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle with everything the installer's transfers share, or null when libcurl cannot
// make one or refuses any of these settings (such a handle is never used):
//  - NOSIGNAL, and full TLS verification (curl_tls.h);
//  - https only, for the address and for every redirect (when the caller follows them), so no
//    answer can move a transfer to plain http; at most 10 redirects;
//  - the time limits of `limits`;
//  - with a `stop` flag: setting it from any thread ends the transfer within about a second (the
//    progress callback answers it; a caller that installs its own progress callback replaces it).
CurlHandle newCurlHandle(const TransferLimits& limits = {}, const std::atomic<bool>* stop = nullptr);

// One "Name: value" line per entry; null for an empty map.
CurlList headerLines(const HttpHeaderMap& headers);

}  // namespace tocata::net
