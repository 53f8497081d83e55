#pragma once
// Free space for the current user on the file system that would hold a path.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tocata::platform {

// Bytes available to this user (statvfs f_bavail * f_frsize) on the file system of `path`, or
// of its nearest existing ancestor when it does not exist yet; nothing when that cannot be told.
std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path);

// The path itself, or its nearest ancestor that exists ("." for an empty path).
std::filesystem::path nearestExisting(const std::filesystem::path& path);

// Whether two paths (or their nearest existing ancestors) are on the same file system; nothing
// when that cannot be told.
std::optional<bool> sameFileSystem(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace tocata::platform
