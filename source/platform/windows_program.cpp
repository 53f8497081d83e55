/*
 * Does the PE check through POSIX calls. It opens without blocking, uses fstat to require a
 * regular file, then reads the DOS header, the signature at the offset that header names, and the
 * Machine field. An offset whose four signature bytes would run past the file's size is refused
 * before any read. Every read goes through readAt, which loops because pread may return fewer
 * bytes than asked.
 */
#include "platform/windows_program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/unique_fd.h"

namespace tocata::platform {

namespace {

bool readAt(int fd, unsigned char* buffer, std::size_t size, off_t offset) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, buffer + done, size - done, offset + static_cast<off_t>(done));
    if (got <= 0) return false;  // an error, or the file ends first
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool isWindowsProgram(const std::filesystem::path& path) {
  return windowsProgramMachine(path) != WindowsMachine::notWindows;
}

WindowsMachine windowsProgramMachine(const std::filesystem::path& path) {
  // O_NONBLOCK: a FIFO at that name never blocks the call; it is refused below as no regular file.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return WindowsMachine::notWindows;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return WindowsMachine::notWindows;
  unsigned char header[64];
  if (!readAt(fd.get(), header, sizeof header, 0) || header[0] != 'M' || header[1] != 'Z') {
    return WindowsMachine::notWindows;
  }
  // Example: bytes 0x80 0x00 0x00 0x00 at 0x3C give offset 128. Each byte is widened to unsigned
  // 32 bits before shifting, so the top byte's shift by 24 stays in range.
  const std::uint32_t offset = static_cast<std::uint32_t>(header[0x3C]) | static_cast<std::uint32_t>(header[0x3D]) << 8 |
                               static_cast<std::uint32_t>(header[0x3E]) << 16 |
                               static_cast<std::uint32_t>(header[0x3F]) << 24;
  if (static_cast<std::uint64_t>(offset) + 4 > static_cast<std::uint64_t>(info.st_size)) {
    return WindowsMachine::notWindows;
  }
  unsigned char signature[6];
  if (!readAt(fd.get(), signature, 4, static_cast<off_t>(offset)) || signature[0] != 'P' || signature[1] != 'E' ||
      signature[2] != 0 || signature[3] != 0) {
    return WindowsMachine::notWindows;
  }
  // Only the two Machine bytes are missing, so the file still counts as a Windows program, as
  // `other`.
  if (!readAt(fd.get(), signature + 4, 2, static_cast<off_t>(offset) + 4)) return WindowsMachine::other;
  switch (static_cast<unsigned>(signature[4]) | static_cast<unsigned>(signature[5]) << 8) {
    case 0x14c:
      return WindowsMachine::x86;
    case 0x8664:
      return WindowsMachine::x86_64;
    default:
      return WindowsMachine::other;
  }
}

}  // namespace tocata::platform
