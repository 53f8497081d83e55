#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace tocata::platform {

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path) {
  std::filesystem::path probe = path.empty() ? std::filesystem::path(".") : path;
  std::error_code ec;
  while (!std::filesystem::exists(probe, ec)) {
    if (!probe.has_relative_path()) break;
    probe = probe.parent_path();
  }
  struct statvfs info {};
  if (::statvfs(probe.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace tocata::platform
