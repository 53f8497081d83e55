#include "download/download_address.h"

#include <cctype>

namespace tocata::download {

std::optional<std::string> refusedDownloadAddress(std::string_view url) {
  if (url.empty()) return "the download address is empty; only https addresses are downloaded";
  if (url.front() == '-') {
    return "the download address starts with '-' (it would read as an option); only https addresses are downloaded";
  }
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || byte == ' ') {
      return "the download address holds a space or control character; only https addresses are downloaded";
    }
  }
  constexpr std::string_view kScheme = "https://";
  bool https = url.size() > kScheme.size();
  for (std::size_t i = 0; https && i < kScheme.size(); ++i) {
    https = std::tolower(static_cast<unsigned char>(url[i])) == kScheme[i];
  }
  if (!https) {
    // Named only when it looks like a scheme, so no part of a credential ends up in a log.
    const auto colon = url.find(':');
    bool named = colon != std::string_view::npos && colon > 0 && colon <= 16;
    for (std::size_t i = 0; named && i < colon; ++i) named = std::isalpha(static_cast<unsigned char>(url[i])) != 0;
    const std::string scheme = named ? "the scheme \"" + std::string(url.substr(0, colon)) + "\"" : "no scheme";
    return "the download address has " + scheme + "; only https addresses are downloaded";
  }
  return std::nullopt;
}

}  // namespace tocata::download
