#pragma once
// Facts about the file system a path lives on.
#include <filesystem>

namespace tocata::platform {

// True when the file system holding `path` (an existing file or folder) allocates space with
// fallocate in constant time: ext4, xfs and btrfs. False for others and when it cannot be told.
bool fastAllocationSupported(const std::filesystem::path& path);

}  // namespace tocata::platform
