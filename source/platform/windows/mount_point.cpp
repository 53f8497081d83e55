#include "platform/mount_point.h"

#include <windows.h>

namespace tocata::platform {

// The volume's root ("C:\", or the folder a volume is mounted on).
std::filesystem::path mountPointOf(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec || !std::filesystem::exists(std::filesystem::symlink_status(absolute, ec))) return {};
  wchar_t volume[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(absolute.c_str(), volume, MAX_PATH + 1)) return {};
  return std::filesystem::path(volume);
}

}  // namespace tocata::platform
