#include "app/release_file.h"

namespace tocata::app {

std::string releaseFileName(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace tocata::app
