/*
 * Finds the closest existing path for a possibly missing one, then asks stat or statvfs about the
 * file system that holds it.
 */
#include "platform/disk_space.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tocata::platform {

std::filesystem::path nearestExisting(const std::filesystem::path& path) {
  std::filesystem::path probe = path.empty() ? std::filesystem::path(".") : path;
  std::error_code ec;
  // Climbs to parents until one exists or no relative part is left, e.g. "/data/new/file" with
  // only /data present gives "/data".
  while (!std::filesystem::exists(probe, ec)) {
    if (!probe.has_relative_path()) break;
    probe = probe.parent_path();
  }
  return probe;
}

std::optional<bool> sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(nearestExisting(a).c_str(), &first) != 0 || ::stat(nearestExisting(b).c_str(), &second) != 0) {
    return std::nullopt;
  }
  return first.st_dev == second.st_dev;
}

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path) {
  const std::filesystem::path probe = nearestExisting(path);
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
  // Available blocks times fragment size: 1000 blocks of 4096 bytes give 4096000 bytes.
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace tocata::platform
