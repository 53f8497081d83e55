#include "net/http_get_text.h"

#include "net/curl_handle.h"
#include "net/http_dns.h"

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

std::string resolveEntry(const PinnedAddress& pin) {
  const bool ipv6 = pin.address.find(':') != std::string::npos;
  return pin.host + ":" + std::to_string(pin.port) + ":" + (ipv6 ? "[" + pin.address + "]" : pin.address);
}

}  // namespace

std::string fetchText(const std::string& url, const HttpHeaderMap& headers, const std::optional<PinnedAddress>& pin) {
  CurlHandle handle = newCurlHandle(kSmallRequestLimits);
  if (!handle) return {};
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
  if (curl_easy_perform(h) != CURLE_OK) return {};
  return std::move(body.text);
}

std::string httpGetText(const std::string& url, const HttpHeaderMap& headers, bool noFallback) {
  std::string text = fetchText(url, headers);
  if (!text.empty() || noFallback) return text;
  return retryThroughHttpDns(url, headers);
}

}  // namespace tocata::net
