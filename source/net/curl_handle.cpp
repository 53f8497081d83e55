#include "net/curl_handle.h"

#include "net/curl_tls.h"

namespace tocata::net {

CurlHandle newCurlHandle() {
  CurlHandle handle(curl_easy_init());
  if (!handle) return handle;
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  if (applyTlsVerification(handle.get()) != CURLE_OK) handle.reset();
  return handle;
}

CurlList headerLines(const HttpHeaderMap& headers) {
  CurlList list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return CurlList();  // out of memory: the request goes without headers
    (void)list.release();           // `grown` now owns the old list
    list.reset(grown);
  }
  return list;
}

}  // namespace tocata::net
