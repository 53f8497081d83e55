#include "net/http_get_text.h"

#include "net/curl_handle.h"
#include "net/http_dns.h"
#include "net/url_text.h"
#include "platform/environment.h"

namespace tocata::net {
namespace {

struct BoundedText {
  std::string text;
  bool tooLarge = false;
};

// Like appendToText, but refuses to grow past kMaxDocumentBytes (returning a short count makes
// libcurl abort the transfer).
std::size_t appendBounded(char* data, std::size_t size, std::size_t count, void* target) {
  auto* buffer = static_cast<BoundedText*>(target);
  const std::size_t bytes = size * count;
  if (buffer->text.size() + bytes > kMaxDocumentBytes) {
    buffer->tooLarge = true;
    return 0;
  }
  buffer->text.append(data, bytes);
  return bytes;
}

thread_local FetchReport tLastReport;

std::string resolveEntry(const PinnedAddress& pin) {
  const bool ipv6 = pin.address.find(':') != std::string::npos;
  return pin.host + ":" + std::to_string(pin.port) + ":" + (ipv6 ? "[" + pin.address + "]" : pin.address);
}

}  // namespace

// The proxy an https request is sent through, as libcurl picks it from the environment (the
// lower-case name first); empty when none is named. no_proxy is not weighed here: this only
// words a failure.
std::string proxyForHttps() {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    if (auto value = platform::environmentVariable(name); value && !value->empty()) {
      return *value + " (" + name + ")";
    }
  }
  return {};
}

const FetchReport& lastFetchReport() { return tLastReport; }

std::string describeFetchReport(const FetchReport& report) {
  if (!report.problem.empty()) return report.host + ": " + report.problem;
  if (report.status != 0 && (report.status < 200 || report.status > 299)) {
    return report.host + ": HTTP " + std::to_string(report.status);
  }
  return {};
}

std::string fetchText(const std::string& url, const HttpHeaderMap& headers, const std::optional<PinnedAddress>& pin) {
  tLastReport = FetchReport{urlHost(url), {}, 0};
  CurlHandle handle = newCurlHandle(kSmallRequestLimits);
  if (!handle) {
    tLastReport.problem = "the request could not be set up";
    return {};
  }
  CURL* h = handle.get();
  BoundedText body;
  CurlList headerList = headerLines(headers);
  CurlList resolveList;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  if (headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());
  if (pin) {
    resolveList.reset(curl_slist_append(nullptr, resolveEntry(*pin).c_str()));
    // Without the pin the retry would only repeat the failed lookup.
    if (!resolveList) return {};
    curl_easy_setopt(h, CURLOPT_RESOLVE, resolveList.get());
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBounded);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  const CURLcode code = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  tLastReport.status = status;
  if (code != CURLE_OK) {
    tLastReport.problem = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
    // A connection that failed on the way to a proxy says so, since the host named is the proxy's.
    const bool proxyStep = code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_PROXY ||
                           code == CURLE_PROXY || code == CURLE_RECV_ERROR;
    if (const std::string proxy = proxyForHttps(); proxyStep && !proxy.empty()) {
      tLastReport.problem += " (through the proxy " + proxy + ")";
    }
    if (body.tooLarge) tLastReport.problem = "the document is larger than " + std::to_string(kMaxDocumentBytes) + " bytes";
    return {};
  }
  return std::move(body.text);
}

std::string httpGetText(const std::string& url, const HttpHeaderMap& headers, bool noFallback) {
  std::string text = fetchText(url, headers);
  if (!text.empty() || noFallback) return text;
  // The first attempt's cause is the one worth telling when the retry fails too.
  const FetchReport first = tLastReport;
  text = retryThroughHttpDns(url, headers);
  if (text.empty()) tLastReport = first;
  return text;
}

}  // namespace tocata::net
