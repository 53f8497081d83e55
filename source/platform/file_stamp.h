#pragma once
// What tells one state of a file from another: the file itself (device and inode), its size and
// the times the system last changed its content and its status. Two equal stamps taken through
// open descriptors mean the same file, not truncated, replaced or written in between, to the
// resolution of the file system's clock.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace tocata::platform {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;
  std::int64_t changedNs = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of an open descriptor; nothing when it cannot be read.
std::optional<FileStamp> descriptorStamp(int fd);
// The stamp of what is at `path` itself (a link is not followed); nothing when there is nothing.
std::optional<FileStamp> pathStamp(const std::filesystem::path& path);

}  // namespace tocata::platform
