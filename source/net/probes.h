#pragma once
// Header-only requests about a download before it starts: does the server honour byte ranges,
// and how big is the file. Each makes one HEAD request with its own handle (https only, 10 s to
// connect and 15 s in all, TLS verified, redirects not followed) and may run on any thread.
#include <cstdint>
#include <string>

namespace tocata::net {

// HEAD with "Range: bytes=0-1": true when the transfer succeeds and the answer carries a
// "Content-Range: bytes" header (letter case ignored, as HTTP/2 sends header names in lower case).
bool probeRangeSupport(const std::string& url);

// HEAD: the announced Content-Length of a successful (2xx) answer; 0 when the request fails,
// the status is not 2xx or the length is unknown.
std::uint64_t probeContentLength(const std::string& url);

}  // namespace tocata::net
