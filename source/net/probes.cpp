#include "net/probes.h"

#include <algorithm>
#include <cctype>

#include "net/append_to_text.h"
#include "net/curl_handle.h"

namespace tocata::net {
namespace {

bool containsIgnoringCase(const std::string& text, std::string_view needle) {
  auto it = std::search(text.begin(), text.end(), needle.begin(), needle.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

}  // namespace

bool probeRangeSupport(const std::string& url) {
  CurlHandle handle = newCurlHandle(kSmallRequestLimits);
  if (!handle) return false;
  std::string headers;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(h, CURLOPT_RANGE, "0-1");
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &appendToText);
  // With CURLOPT_HEADER the headers also reach the write callback; without one of our own
  // libcurl would print them on standard output.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendToText);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (curl_easy_perform(h) != CURLE_OK) return false;
  return containsIgnoringCase(headers, "Content-Range: bytes");
}

std::uint64_t probeContentLength(const std::string& url) {
  CurlHandle handle = newCurlHandle(kSmallRequestLimits);
  if (!handle) return 0;
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HEADER, 1L);
  curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  // The header lines are not needed: without a sink libcurl would print them on stdout.
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendToText);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (curl_easy_perform(h) != CURLE_OK) return 0;
  // An error page's length is not the file's size.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return 0;
  curl_off_t length = -1;
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) return 0;
  return static_cast<std::uint64_t>(length);
}

}  // namespace tocata::net
