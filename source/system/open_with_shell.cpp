#include "system/open_with_shell.h"

#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/process_launch.h"

namespace tocata::system {
namespace {

std::filesystem::path findOnPath(const std::string& program) {
  std::string path = platform::environmentVariable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / program;
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

int openWithShell(const std::string& url) {
  if (url.empty()) return 0;
  auto program = findOnPath("xdg-open");
  if (program.empty()) return 0;
  std::string error;
  // One argv element: no shell ever sees the address.
  return platform::launchDetached(program, {"xdg-open", url}, error);
}

}  // namespace tocata::system
