#pragma once
// Where a file system is mounted.
#include <filesystem>

namespace tocata::platform {

// The top folder of the file system that holds `path` (an existing file or folder; a link is
// not followed): the highest folder above it on the same device. Empty when `path` cannot be
// looked at.
std::filesystem::path mountPointOf(const std::filesystem::path& path);

}  // namespace tocata::platform
