/*
 * Holds a per-user lock by keeping an open descriptor with an exclusive flock. Closing it, in the
 * destructor or on exit, releases the lock.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "platform/xdg_dirs.h"

namespace tocata::platform {

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path SingleInstance::lockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // XDG_RUNTIME_DIR is used only when it is absolute; unset or relative values fall back to
  // ~/.cache.
  if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / name;
  const std::filesystem::path home = homeDir();
  if (home.empty()) return {};
  return home / ".cache" / name;
}

SingleInstance::Result SingleInstance::acquire(const std::string& name, std::string& error) {
  const std::filesystem::path path = lockPath(name);
  if (path.empty()) {
    error = "no home folder for the instance lock";
    return Result::failed;
  }
  std::error_code ec;
  // A failure here is ignored; the open below reports it instead.
  std::filesystem::create_directories(path.parent_path(), ec);
  // No-follow: a link planted in place of the lock cannot make us open another file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return Result::failed;
  }
  int rc;
  do {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting, and interrupted
    // calls are retried.
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // errno is saved before close can overwrite it.
    const int cause = errno;
    ::close(fd);
    if (cause == EWOULDBLOCK) return Result::running;
    error = "cannot lock " + path.string() + ": " + std::strerror(cause);
    return Result::failed;
  }
  // A descriptor from an earlier successful acquire is closed and replaced by the new one.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  return Result::first;
}

}  // namespace tocata::platform
