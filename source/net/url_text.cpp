/*
 * Parses a URL with a libcurl URL handle to read its host or port, and percent-encodes query
 * values with libcurl's escaping. Each function returns empty text, or 0 for the port, when
 * libcurl fails.
 */
#include "net/url_text.h"

#include <curl/curl.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace tocata::net {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Empty on any failure: no handle, text libcurl will not parse, or a part the URL lacks. libcurl's
// copy is freed once taken into the result.
std::string urlPart(const std::string& url, CURLUPart part, unsigned flags) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return {};
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  char* text = nullptr;
  if (curl_url_get(handle.get(), part, &text, flags) != CURLUE_OK || !text) return {};
  std::string result = text;
  curl_free(text);
  return result;
}

}  // namespace

std::string urlHost(const std::string& url) {
  std::string host = urlPart(url, CURLUPART_HOST, 0);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

unsigned urlPort(const std::string& url) {
  const std::string port = urlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (port.empty()) return 0;
  const unsigned long value = std::strtoul(port.c_str(), nullptr, 10);
  return value <= 65535 ? static_cast<unsigned>(value) : 0;
}

std::string escapeQueryValue(std::string_view utf8) {
  // A length of 0 would make libcurl measure the text itself.
  if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  char* escaped = curl_easy_escape(nullptr, utf8.data(), static_cast<int>(utf8.size()));
  if (!escaped) return {};
  std::string result = escaped;
  curl_free(escaped);
  return result;
}

}  // namespace tocata::net
