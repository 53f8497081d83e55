#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tocata::platform {

FolderLock::~FolderLock() { release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderLock::Result FolderLock::tryLock(const std::filesystem::path& folder, std::string& error) {
  release();
  // O_CLOEXEC: a program started later (the setup program, the platform) must not keep the
  // lock alive after this process ends.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return Result::failed;
  }
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int code = errno;
    ::close(fd);
    if (code == EWOULDBLOCK) return Result::busy;
    error = std::strerror(code);
    return Result::failed;
  }
  fd_ = fd;
  return Result::locked;
}

void FolderLock::release() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor drops the lock
  fd_ = -1;
}

std::optional<std::string> folderRefusesNewFiles(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return std::nullopt;
  }
  // File systems without unnamed files answer EOPNOTSUPP (or EISDIR on old kernels): make a
  // named one instead. Every other answer is the folder's own.
  if (errno != EOPNOTSUPP && errno != EISDIR) return std::string(std::strerror(errno));
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path probe =
      folder / (".tocata-write-check-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::string(std::strerror(errno));
  ::close(fd);
  ::unlink(probe.c_str());
  return std::nullopt;
}

}  // namespace tocata::platform
