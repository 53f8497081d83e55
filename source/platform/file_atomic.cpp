#include "platform/file_atomic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/unique_fd.h"

namespace tocata::platform {
namespace {

std::string describe(const char* what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view content, std::string& error,
                         unsigned mode) {
  static std::atomic<unsigned> counter{0};
  // Unique per process and call; a leading dot keeps the half-written file out of listings.
  std::filesystem::path temp = path.parent_path() / ("." + path.filename().string() + ".tmp-" +
                                                     std::to_string(::getpid()) + "-" +
                                                     std::to_string(counter.fetch_add(1)));
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    error = describe("cannot create", temp, errno);
    return false;
  }
  bool ok = writeAll(fd, content);
  int e = errno;
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    e = errno;
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    error = describe("cannot write", temp, e);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = describe("cannot replace", path, errno);
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; a failure here leaves a correct file, so it is not an error.
  int dir = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(),
                   O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool writeFileAtomicallyThroughLinks(const std::filesystem::path& path, std::string_view content,
                                     std::string& error, unsigned mode) {
  std::filesystem::path target = path;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    if (hops == 40) {
      error = describe("cannot follow", path, ELOOP);
      return false;
    }
    std::string link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(target.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) {
      error = describe("cannot follow", target, length < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    link.resize(static_cast<std::size_t>(length));
    // A relative link is relative to the folder holding it; ".." is left for the kernel to
    // resolve, since the folder itself may be reached through a link.
    const std::filesystem::path next(link);
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  return writeFileAtomically(target, content, error, mode);
}

bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes) {
  int fd;
  do {
    // O_NONBLOCK: a FIFO without a reader fails at once (ENXIO) instead of waiting for one.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (ok) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    ok = writeAll(fd, bytes);
  }
  if (::close(fd) != 0) ok = false;
  return ok;
}

bool createFileExclusively(const std::filesystem::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = writeAll(fd, content);
  if (::close(fd) != 0) ok = false;
  if (!ok) ::unlink(path.c_str());
  return ok;
}

}  // namespace tocata::platform
