/*
 * Resolves a URL's host through an HTTP-DNS service and repeats a failed document request pinned
 * to the address found. resolveByHttpDns checks the per-URL cache, else queries the current
 * server. An unusable answer triggers a one-time fetch of the published server list, and a new
 * server from it allows one more round. retryThroughHttpDns combines that resolution with the
 * URL's port and calls fetchText with the pin. All shared state sits in one function-local static
 * under its mutex, which is released before every network call and every trace callback.
 */
#include "net/http_dns.h"

#include <chrono>
#include <optional>
#include <random>
#include <unordered_map>
#include <vector>

#include "analytics/installer_analytics.h"
#include "core/deployment.h"
#include "net/http_dns_answer.h"
#include "net/http_get_text.h"
#include "net/url_text.h"
#include "platform/thread_annotations.h"

namespace tocata::net {
namespace {

// Sent as the AUTH-PROJECT header of every service query.
constexpr const char* kProjectId = "kx7";

// Never held across a request.
struct HttpDnsState {
  platform::Mutex mutex;
  // The deployment's until the server list replaces it.
  std::optional<std::string> server GUARDED_BY(mutex);
  std::unordered_map<std::string, std::vector<std::string>> cache GUARDED_BY(mutex);
  bool serverListTried GUARDED_BY(mutex) = false;
  std::function<void(const std::string&)> trace GUARDED_BY(mutex);
};

HttpDnsState& state() {
  static HttpDnsState instance;
  return instance;
}

void trace(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    HttpDnsState& shared = state();
    platform::MutexLock lock(shared.mutex);
    // The sink is copied under the lock and called outside it, so a sink that reaches back into
    // this state cannot deadlock.
    sink = shared.trace;
  }
  if (sink) sink(line);
}

// Seeded from the current second before each pick, so picks within one second from lists of
// the same length agree; a local engine keeps threads from sharing generator state.
const std::string& pick(const std::vector<std::string>& candidates) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  std::minstd_rand engine(static_cast<std::minstd_rand::result_type>(seconds));
  // Precondition: candidates is non-empty, or the modulo divides by zero; both callers check this
  // first.
  return candidates[engine() % candidates.size()];
}

std::string currentServer() {
  HttpDnsState& shared = state();
  platform::MutexLock lock(shared.mutex);
  // The deployment setting is read on first use, and again after resetHttpDnsState.
  if (!shared.server) shared.server = core::deploymentSettings().httpDnsServer;
  return *shared.server;
}

std::optional<std::vector<std::string>> cachedAddresses(const std::string& url) {
  HttpDnsState& shared = state();
  platform::MutexLock lock(shared.mutex);
  auto it = shared.cache.find(url);
  if (it == shared.cache.end()) return std::nullopt;
  return it->second;
}

// Refreshes the server from the published list, once per process. True when a new server was
// taken and the resolution should be run again.
bool refreshServerFromList() {
  HttpDnsState& shared = state();
  {
    platform::MutexLock lock(shared.mutex);
    if (shared.serverListTried) return false;
    // The flag is set before fetching, so neither a concurrent caller nor a failed fetch leads to
    // a second attempt.
    shared.serverListTried = true;
  }
  analytics::track("patch_http_dns_hd_server");
  const std::string listUrl = core::deploymentSettings().httpDnsServerList;
  trace("http-dns: fetching the server list " + listUrl);
  // noFallback is true here and for the service query, so neither request re-enters this fallback.
  const std::string text = listUrl.empty() ? std::string() : httpGetText(listUrl, {}, true);
  const std::optional<HttpDnsServerList> list = parseHttpDnsServerList(text);
  if (!list) {
    trace("http-dns: the server list is unusable");
    return false;
  }
  if (list->mainland.empty()) {
    trace("http-dns: the server list names no server");
    return false;
  }
  const std::string server = pick(list->mainland);
  {
    platform::MutexLock lock(shared.mutex);
    shared.server = server;
  }
  trace("http-dns: new server " + server);
  return true;
}

}  // namespace

HttpDnsResolution resolveByHttpDns(const std::string& url) {
  HttpDnsResolution result;
  // At most two rounds: the second runs only after the server list gave a new server.
  for (;;) {
    analytics::track("use_http_dns");
    result.host = urlHost(url);
    if (result.host.empty()) {
      trace("http-dns: " + url + " has no host");
      return result;
    }
    std::optional<std::vector<std::string>> candidates = cachedAddresses(url);
    if (candidates) {
      trace("http-dns: " + result.host + " from the cache");
    } else {
      const std::string query = "https://" + currentServer() + "/v2/?domain=" + escapeQueryValue(result.host);
      trace("http-dns: query " + query);
      const HttpHeaderMap headers{{"AUTH-TOKEN", core::deploymentSettings().httpDnsToken},
                                  {"AUTH-PROJECT", kProjectId}};
      const std::optional<HttpDnsAnswer> answer = parseHttpDnsAnswer(httpGetText(query, headers, true));
      if (!answer) {
        trace("http-dns: no usable answer");
        // The next round reads currentServer again, which now gives the server picked from the
        // list. A second failure ends the loop, since the list was already tried.
        if (refreshServerFromList()) continue;
        return result;
      }
      // An answer for another domain is neither cached nor retried.
      if (answer->domain != result.host) {
        trace("http-dns: the answer is for another domain: " + answer->domain);
        return result;
      }
      // An empty address list is not cached, so the next call for this URL queries the service
      // again.
      if (!answer->addrs.empty()) {
        candidates = answer->addrs;
        HttpDnsState& shared = state();
        platform::MutexLock lock(shared.mutex);
        shared.cache.emplace(url, answer->addrs);  // an entry made meanwhile stays
      }
    }
    if (!candidates || candidates->empty()) {
      trace("http-dns: no address for " + result.host);
      return result;
    }
    result.address = pick(*candidates);
    trace("http-dns: " + result.host + " -> " + result.address);
    return result;
  }
}

std::string retryThroughHttpDns(const std::string& url, const HttpHeaderMap& headers) {
  const HttpDnsResolution resolution = resolveByHttpDns(url);
  if (resolution.address.empty() || resolution.host.empty()) return {};
  const unsigned port = urlPort(url);
  // A port of 0 from urlPort ends the fallback with empty text before anything is recorded or
  // requested.
  if (port == 0) return {};
  analytics::track("retry_download_info_http_dns");
  trace("http-dns: retrying " + url + " at " + resolution.address);
  // The URL is unchanged; the pin only makes libcurl connect host:port to the resolved address.
  std::string text = fetchText(url, headers, PinnedAddress{resolution.host, port, resolution.address});
  trace(text.empty() ? "http-dns: the retry failed" : "http-dns: the retry succeeded");
  return text;
}

void setHttpDnsTrace(std::function<void(const std::string&)> sink) {
  HttpDnsState& shared = state();
  platform::MutexLock lock(shared.mutex);
  shared.trace = std::move(sink);
}

void resetHttpDnsState() {
  HttpDnsState& shared = state();
  platform::MutexLock lock(shared.mutex);
  shared.server.reset();
  shared.cache.clear();
  // The trace sink is left as it is.
  shared.serverListTried = false;
}

}  // namespace tocata::net
