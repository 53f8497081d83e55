/*
 * Wraps a writable descriptor in a move-only PositionalFile that writes with pwrite at given
 * offsets and closes through closeDescriptor, so a test-installed close call decides its result.
 * Free functions size new files either by reserving blocks with fallocate or by writing only the
 * last byte through a PositionalFile, and report a regular file's size through stat. Offsets and
 * sizes are checked against off_t before any system call.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "platform/descriptor_close.h"

namespace tocata::platform {

namespace {

// Retries an open cut short by a signal; 0644 matters only when extraFlags carries O_CREAT.
int openForWriting(const std::filesystem::path& path, int extraFlags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | extraFlags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool fitsOffset(std::uint64_t value) {
  // off_t is signed, so a larger unsigned value would turn negative when cast.
  return value <= static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
}

}  // namespace

PositionalFile::~PositionalFile() { close(); }

PositionalFile::PositionalFile(PositionalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PositionalFile& PositionalFile::operator=(PositionalFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

std::optional<FileStamp> PositionalFile::stamp() const { return descriptorStamp(fd_); }

PositionalFile PositionalFile::openExisting(const std::filesystem::path& path) {
  return PositionalFile(openForWriting(path, 0));
}

bool PositionalFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  if (fd_ < 0) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    // Checked on each pass because offset grows with every partial write.
    if (!fitsOffset(offset)) return false;
    const ssize_t written = ::pwrite(fd_, bytes, count, static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) return false;  // nothing moved and no error: do not spin
    const auto done = static_cast<std::size_t>(written);
    bytes += done;
    count -= done;
    offset += done;
  }
  return true;
}

bool PositionalFile::close() {
  if (fd_ < 0) return true;
  // The descriptor is cleared first, so a second close returns true without closing again.
  const int fd = std::exchange(fd_, -1);
  // Through the one close a test can make fail (see descriptor_close.h).
  return closeDescriptor(fd);
}

bool allocateFile(const std::filesystem::path& path, std::uint64_t size) {
  if (!fitsOffset(size)) return false;
  const int fd = openForWriting(path, O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  int result = 0;
  if (size > 0) {
    do {
      result = ::fallocate(fd, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
  }
  const bool closed = ::close(fd) == 0;
  return result == 0 && closed;
}

bool growFileByLastByte(const std::filesystem::path& path, std::uint64_t size) {
  if (!fitsOffset(size)) return false;
  PositionalFile file(openForWriting(path, O_CREAT | O_TRUNC));
  if (!file.isOpen()) return false;
  bool ok = true;
  if (size > 0) {
    const unsigned char last = 0xFF;
    // Size 5 writes one byte at offset 4, leaving a 5-byte file whose first 4 bytes read back as
    // zeros.
    ok = file.writeAt(size - 1, &last, 1);
  }
  return file.close() && ok;
}

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace tocata::platform
