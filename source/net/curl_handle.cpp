/*
 * Builds libcurl easy handles preset with the installer's shared transfer settings, and header
 * lists from a name-value map. newCurlHandle applies the fixed options, the caller's time limits,
 * an optional stop-flag progress callback and then TLS verification. Any option that libcurl
 * refuses discards the handle, so callers see only null or a fully configured handle.
 */
#include "net/curl_handle.h"

#include "net/curl_tls.h"

namespace tocata::net {
namespace {

constexpr long kMaxRedirects = 10;

// libcurl calls this during the transfer; returning 1 once the flag is set makes libcurl abort the
// transfer.
int answerStopFlag(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

CURLcode applySharedSettings(CURL* h, const TransferLimits& limits, const std::atomic<bool>* stop) {
  // Every option is set before any result is checked, and the first failure in this order is the
  // one returned.
  const CURLcode codes[] = {
      curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"),
      curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
      curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects),
      curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())),
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count())),
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond),
      curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count())),
  };
  for (CURLcode rc : codes) {
    if (rc != CURLE_OK) return rc;
  }
  if (stop != nullptr) {
    if (CURLcode rc = curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &answerStopFlag); rc != CURLE_OK) return rc;
    // The callback only reads the flag.
    if (CURLcode rc = curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(stop)); rc != CURLE_OK) {
      return rc;
    }
    // The progress callback runs only while NOPROGRESS is off, so it is switched off last.
    if (CURLcode rc = curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L); rc != CURLE_OK) return rc;
  }
  return applyTlsVerification(h);
}

}  // namespace

CurlHandle newCurlHandle(const TransferLimits& limits, const std::atomic<bool>* stop) {
  CurlHandle handle(curl_easy_init());
  if (handle && applySharedSettings(handle.get(), limits, stop) != CURLE_OK) handle.reset();
  return handle;
}

CurlList headerLines(const HttpHeaderMap& headers) {
  CurlList list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    // Returning an empty CurlList here lets `list` free whatever was built so far.
    if (!grown) return CurlList();  // out of memory: the request goes without headers
    (void)list.release();           // `grown` now owns the old list
    list.reset(grown);
  }
  return list;
}

}  // namespace tocata::net
