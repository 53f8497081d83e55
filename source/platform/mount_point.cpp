/*
 * Finds a path's mount point by climbing parent folders while each one stays on the starting
 * device. For example, /home/u/file on a separate /home device returns /home.
 */
#include "platform/mount_point.h"

#include <sys/stat.h>

namespace tocata::platform {

std::filesystem::path mountPointOf(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path current = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) return {};
  // A trailing slash leaves an empty file name after normalizing, so the folder itself becomes the
  // start.
  if (!current.has_filename()) current = current.parent_path();
  struct stat info {};
  if (::lstat(current.c_str(), &info) != 0) return {};
  const dev_t device = info.st_dev;
  // The root has no relative path, so the climb always stops there at the latest.
  while (current.has_relative_path()) {
    const std::filesystem::path parent = current.parent_path();
    struct stat above {};
    if (::stat(parent.c_str(), &above) != 0 || above.st_dev != device) break;
    current = parent;
  }
  return current;
}

}  // namespace tocata::platform
