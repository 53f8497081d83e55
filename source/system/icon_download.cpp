#include "system/icon_download.h"

#include <cstdio>
#include <memory>

#include "net/curl_handle.h"

namespace tocata::system {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

std::size_t writeToFile(char* data, std::size_t size, std::size_t count, void* file) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(file)) * size;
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
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  // https only, TLS verified, the limits and the stop flag: all set by the shared handle.
  auto handle = net::newCurlHandle(limits, stop);
  if (!handle) return false;
  CURL* h = handle.get();
  if (curl_easy_setopt(h, CURLOPT_URL, url.c_str()) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeToFile) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_WRITEDATA, file.get()) != CURLE_OK ||
      curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) {
    return false;
  }
  CURLcode result = curl_easy_perform(h);
  bool closed = std::fclose(file.release()) == 0;
  return result == CURLE_OK && closed;
}

}  // namespace tocata::system
