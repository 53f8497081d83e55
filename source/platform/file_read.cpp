#include "platform/file_read.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tocata::platform {

SequentialReader::~SequentialReader() {
  if (fd_ >= 0) ::close(fd_);
}

bool SequentialReader::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  // Advice only: a file system that ignores it reads the same bytes.
  ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

long SequentialReader::read(void* buffer, std::size_t capacity) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR) return -1;
  }
}

}  // namespace tocata::platform
