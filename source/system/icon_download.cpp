#include "system/icon_download.h"

#include <fstream>

#include "net/curl_handle.h"

namespace tocata::system {
namespace {

// An ofstream takes the path as it is on every system (a wide one on Windows).
std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
  auto& out = *static_cast<std::ofstream*>(file);
  out.write(data, static_cast<std::streamsize>(size * count));
  return out ? size * count : 0;
}

}  // namespace

std::string iconRequestUrl(std::string_view mapIconUrl) {
  std::string url(mapIconUrl);
  url += mapIconUrl.find('?') == std::string_view::npos ? '?' : '&';
  url += "fop=imageView/0/w/99999/f/png";
  return url;
}

bool downloadIcon(const std::string& url, const std::filesystem::path& path, const std::atomic<bool>* stop,
                  const net::TransferLimits& limits) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  // https only, TLS verified, the limits and the stop flag: all set by the shared handle.
  auto handle = net::newCurlHandle(limits, stop);
  if (!handle) return false;
  CURL* h = handle.get();
  if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToFile) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_WRITEDATA, &file) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) {
    return false;
  }
  CURLcode result = curl_easy_perform(h);
  file.close();
  const bool closed = !file.fail();
  return result == CURLE_OK && closed;
}

}  // namespace tocata::system
