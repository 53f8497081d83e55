/*
 * Answers disk questions for paths that may not exist yet by first climbing to the nearest
 * existing ancestor; same-file-system checks compare volume serial numbers, and free space is the
 * caller's quota-limited share.
 */
#include "platform/disk_space.h"

#include <windows.h>

#include <string>

namespace tocata::platform {
namespace {

// The volume serial number of the file system holding `path`.
std::optional<DWORD> volumeOf(const std::filesystem::path& path) {
  wchar_t volume[MAX_PATH + 1] = {};
  DWORD serial = 0;
  if (!::GetVolumePathNameW(path.c_str(), volume, MAX_PATH + 1) ||
      !::GetVolumeInformationW(volume, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
    return std::nullopt;
  }
  return serial;
}

}  // namespace

std::filesystem::path nearestExisting(const std::filesystem::path& path) {
  std::filesystem::path probe = path.empty() ? std::filesystem::path(".") : path;
  std::error_code ec;
  while (!std::filesystem::exists(probe, ec)) {
    if (!probe.has_relative_path()) break;
    probe = probe.parent_path();
  }
  return probe;
}

std::optional<bool> sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Made absolute so GetVolumePathNameW sees a full path; if either lookup fails, the answer is
  // empty rather than false.
  const auto first = volumeOf(std::filesystem::absolute(nearestExisting(a)));
  const auto second = volumeOf(std::filesystem::absolute(nearestExisting(b)));
  if (!first || !second) return std::nullopt;
  return *first == *second;
}

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path) {
  // What this user may use (quotas counted), as GetDiskFreeSpaceExW's first answer.
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(nearestExisting(path).c_str(), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

}  // namespace tocata::platform
