#pragma once
// Fetching small documents (configuration, map data, HTTP-DNS answers) into memory.
#include <cstddef>
#include <optional>
#include <string>

#include "net/http_header_map.h"

namespace tocata::net {

// Documents are small; anything larger than this is treated as a failed request rather than
// held in memory.
inline constexpr std::size_t kMaxDocumentBytes = 16u * 1024u * 1024u;

// Where one request connects instead of asking the system resolver: the URL's host at the URL's
// port is taken to live at `address`. The URL, SNI, certificate check and Host header are
// unchanged.
struct PinnedAddress {
  std::string host;
  unsigned port = 0;
  std::string address;
};

// One GET of `url` (https only, 10 s to connect and 15 s in all, redirects not followed, TLS
// verified, the HTTP status not examined): the body, or empty text when the transfer failed in any way, even after part of
// the body had arrived. No fallback.
std::string fetchText(const std::string& url, const HttpHeaderMap& headers,
                      const std::optional<PinnedAddress>& pin = std::nullopt);

// How the last request made by fetchText on this thread went, for messages that name the cause:
// the host, libcurl's account of a failure ("Could not resolve host: ...", "SSL certificate
// problem: ...", "Failed to connect ...") and the HTTP status when an answer came (a 404 page's
// body is still returned, as every request here returns whatever body arrived).
struct FetchReport {
  std::string host;
  std::string problem;  // empty when the transfer completed
  long status = 0;      // 0 when no answer came
};
const FetchReport& lastFetchReport();
// The report in words: "HOST: PROBLEM", "HOST: HTTP 404", or empty for a 2xx answer.
std::string describeFetchReport(const FetchReport& report);

// fetchText, and when that yields empty text and noFallback is false, one more attempt at an
// address found through HTTP DNS (see http_dns.h). Blocks the calling thread; safe on any thread.
std::string httpGetText(const std::string& url, const HttpHeaderMap& headers = {}, bool noFallback = false);

}  // namespace tocata::net
