/*
 * Walks PATH entry by entry and returns the first candidate that stat finds to be a regular file
 * and that access allows to be executed.
 */
#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace tocata::platform {

std::filesystem::path findProgramOnPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return {};
  const char* variable = std::getenv("PATH");
  const std::string path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Using <= lets the text after the last colon be checked. A trailing colon yields an empty entry
  // there, which is skipped like the one in "/a::/b".
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) {
      const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / name;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    // After the last entry, end equals the size, so start passes it and the loop ends.
    start = end + 1;
  }
  return {};
}

}  // namespace tocata::platform
