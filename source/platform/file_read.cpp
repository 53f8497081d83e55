#include "platform/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

namespace tocata::platform {
namespace {

// The one place local files are opened for reading. O_NONBLOCK makes opening a FIFO without a
// writer (or a device that would wait) return at once, O_NOCTTY keeps a terminal from becoming
// the process's own; the descriptor is then checked with
// fstat, and anything that is not a regular file is closed unread. Returns the descriptor of a
// regular file with O_NONBLOCK cleared, or -1 with `status` and `error` set.
int openRegular(const std::filesystem::path& path, FollowLinks follow, ReadStatus& status, int& error,
                struct stat& info) {
  const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (follow == FollowLinks::no ? O_NOFOLLOW : 0);
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      status = ReadStatus::absent;
    } else if (error == ELOOP || error == ENXIO || error == EISDIR) {
      // ELOOP: a link where none is followed; ENXIO: a socket or a device without a driver.
      status = ReadStatus::refused;
    } else {
      status = ReadStatus::error;
    }
    return -1;
  }
  if (::fstat(fd, &info) != 0) {
    error = errno;
    status = ReadStatus::error;
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    error = 0;
    status = ReadStatus::refused;
    ::close(fd);
    return -1;
  }
  // Blocking reads again: a regular file never waits for a writer.
  const int current = ::fcntl(fd, F_GETFL);
  if (current >= 0) ::fcntl(fd, F_SETFL, current & ~O_NONBLOCK);
  status = ReadStatus::ok;
  return fd;
}

std::string reasonFor(const std::filesystem::path& path, ReadStatus status, int error) {
  std::string text = path.string() + ": " + describeReadStatus(status);
  if (status == ReadStatus::error && error != 0) text += std::string(" (") + std::strerror(error) + ")";
  return text;
}

}  // namespace

const char* describeReadStatus(ReadStatus status) {
  switch (status) {
    case ReadStatus::ok: return "read";
    case ReadStatus::absent: return "does not exist";
    case ReadStatus::refused: return "is not a regular file";
    case ReadStatus::tooBig: return "is larger than expected";
    case ReadStatus::error: return "cannot be read";
  }
  return "cannot be read";
}

FileContents readRegularFile(const std::filesystem::path& path, std::size_t maxBytes, FollowLinks follow) {
  maxBytes = std::min(maxBytes, std::numeric_limits<std::size_t>::max() - 1);  // room for the one byte past
  FileContents out;
  int error = 0;
  struct stat info {};
  const int fd = openRegular(path, follow, out.status, error, info);
  if (fd < 0) {
    out.reason = reasonFor(path, out.status, error);
    return out;
  }
  if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > maxBytes) {
    ::close(fd);
    out.status = ReadStatus::tooBig;
    out.reason = reasonFor(path, out.status, 0);
    return out;
  }
  // The size is only a hint (the file may grow while it is read): reading stops one byte past
  // the cap, and a file that reaches it is too big after all.
  out.bytes.resize(static_cast<std::size_t>(info.st_size) < maxBytes ? static_cast<std::size_t>(info.st_size) + 1
                                                                        : maxBytes + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.bytes.size()) {
      if (have > maxBytes) break;
      out.bytes.resize(std::min(maxBytes + 1, have * 2 + 4096));
    }
    const ssize_t got = ::read(fd, out.bytes.data() + have, out.bytes.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      ::close(fd);
      out = FileContents{ReadStatus::error, {}, reasonFor(path, ReadStatus::error, error)};
      return out;
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (have > maxBytes) {
    out = FileContents{ReadStatus::tooBig, {}, reasonFor(path, ReadStatus::tooBig, 0)};
    return out;
  }
  out.bytes.resize(have);
  return out;
}

SequentialReader::~SequentialReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SequentialReader::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  ReadStatus status;
  int error = 0;
  struct stat info {};
  fd_ = openRegular(path, FollowLinks::yes, status, error, info);
  if (fd_ < 0) return false;
  // Advice only: a file system that ignores it reads the same bytes.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool SequentialReader::seekTo(std::uint64_t offset) {
  if (fd_ < 0 || offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<FileStamp> SequentialReader::stamp() const { return descriptorStamp(fd_); }

long SequentialReader::read(void* buffer, std::size_t capacity) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

}  // namespace tocata::platform
