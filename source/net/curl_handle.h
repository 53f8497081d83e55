#pragma once
// Owning wrappers for libcurl easy handles and header lists, and the settings every handle of
// the installer starts with.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "net/http_header_map.h"

namespace tocata::net {

struct CurlHandleDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle with NOSIGNAL and full TLS verification set, or null when libcurl cannot
// make one or refuses the TLS settings (a handle that cannot verify is never used).
CurlHandle newCurlHandle();

// One "Name: value" line per entry; null for an empty map.
CurlList headerLines(const HttpHeaderMap& headers);

}  // namespace tocata::net
