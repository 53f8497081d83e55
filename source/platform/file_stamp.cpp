/*
 * Builds a FileStamp from stat results, either from an open descriptor with fstat or from a path
 * with lstat, through one shared conversion so that the two kinds compare field for field.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace tocata::platform {

namespace {

FileStamp stampOf(const struct stat& info) {
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds merge into one count, so 2 s and 500 ns give 2000000500.
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<FileStamp> descriptorStamp(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return std::nullopt;
  return stampOf(info);
}

std::optional<FileStamp> pathStamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return stampOf(info);
}

}  // namespace tocata::platform
