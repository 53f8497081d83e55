#include "platform/file_system.h"

#include <windows.h>

#include <string>

namespace tocata::platform {

bool fastAllocationSupported(const std::filesystem::path& path) {
  // NTFS and ReFS give a file its size without writing it; FAT file systems write zeros.
  std::wstring volume(MAX_PATH + 1, L'\0');
  if (!::GetVolumePathNameW(path.c_str(), volume.data(), static_cast<DWORD>(volume.size()))) return false;
  wchar_t name[MAX_PATH + 1] = {};
  if (!::GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
    return false;
  }
  const std::wstring type = name;
  return type == L"NTFS" || type == L"ReFS";
}

}  // namespace tocata::platform
