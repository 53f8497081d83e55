/*
 * Reads environment variables and the /proc/self/exe link, telling an unset variable from an empty
 * one.
 */
#include "platform/environment.h"

#include <cstdlib>
#include <system_error>

namespace tocata::platform {

std::optional<std::string> environmentVariable(const char* name) {
  const char* value = std::getenv(name);
  // Unset gives nothing; set but empty gives an empty string.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace tocata::platform
