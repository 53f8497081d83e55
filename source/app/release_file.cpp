/*
 * Derives a download's name from its address and checks a document entry's address and MD5 text.
 */
#include "app/release_file.h"

namespace tocata::app {

std::string releaseFileName(const std::string& url) {
  const auto slash = url.rfind('/');
  // e.g. "h/a/b.exe" gives "b.exe"; an address ending in "/" gives "".
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

bool releaseAddressNamesAFile(const std::string& url) {
  const std::string name = releaseFileName(url);
  return !name.empty() && name != "." && name != "..";
}

bool isMd5Text(std::string_view md5) {
  if (md5.size() != 32) return false;
  for (const char c : md5) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace tocata::app
