#pragma once
// The HTTP-DNS fallback of document fetches. When a document request comes back empty, the
// URL's host is looked up at the HTTP-DNS service and the request is repeated once, pinned to
// one of the addresses found. The URL and its host name stay as they are, so SNI, the
// certificate check and the Host header are those of the real host.
//
// Process-wide state, under one lock that is never held across a request:
//  - the HTTP-DNS server ("host" or "host:port"): the deployment's "httpDnsServer", replaced at
//    most once per process by an entry of the published server list;
//  - the answer cache, keyed by the full URL of the failed request, only ever growing;
//  - whether the server list was already fetched (at most once per process, success or not).
#include <functional>
#include <string>

#include "net/http_header_map.h"

namespace tocata::net {

struct HttpDnsResolution {
  std::string address;  // one address of the host; empty when none was found
  std::string host;     // urlHost(url)
};

// Finds an address for the host of `url`: from the cache, else by querying the service (and,
// when the service's answer is unusable, refreshing the server once per process from the
// server list). Records "use_http_dns" and, when the list is fetched, "patch_http_dns_hd_server".
HttpDnsResolution resolveByHttpDns(const std::string& url);

// The fallback step of httpGetText: resolves, records "retry_download_info_http_dns" and makes
// one more request pinned to the address found. Empty text when there is no address or the
// retry fails.
std::string retryThroughHttpDns(const std::string& url, const HttpHeaderMap& headers);

// Receives one line per step of the fallback (for `tocata-tool fetch --verbose`); secrets are
// never passed. Null turns it off.
void setHttpDnsTrace(std::function<void(const std::string&)> trace);

// Back to the state of a fresh process: the deployment's server, an empty cache, the server
// list not yet tried. For tests, which need a fresh process's behaviour in one binary.
void resetHttpDnsState();

}  // namespace tocata::net
