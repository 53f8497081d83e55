#include "platform/private_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/environment.h"

namespace tocata::platform {

std::filesystem::path temporaryFolder() {
  const auto fromEnvironment = environmentVariable("TMPDIR");
  if (fromEnvironment && !fromEnvironment->empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(*fromEnvironment, ec)) return *fromEnvironment;
  }
  return "/tmp";
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ec;
  // What cannot be removed stays behind in a folder nobody else can enter; the owner has no
  // one left to tell at this point.
  std::filesystem::remove_all(path_, ec);
}

bool PrivateFolder::create(const std::filesystem::path& parent, const std::string& prefix, std::string& error) {
  if (!path_.empty()) {
    error = "the folder " + path_.string() + " was already made";
    return false;
  }
  std::string pattern = (parent / (prefix + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a folder in " + parent.string() + ": " + std::strerror(errno);
    return false;
  }
  path_ = pattern;
  return true;
}

}  // namespace tocata::platform
