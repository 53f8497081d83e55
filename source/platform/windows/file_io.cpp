#include "platform/file_io.h"

#include <windows.h>

#include <fcntl.h>

#include <utility>

#include "platform/descriptor_close.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {

namespace {

// A descriptor for writing, or -1 (the system's code stays the thread's last error).
int openForWriting(const std::filesystem::path& path, DWORD disposition) {
  DWORD error = 0;
  HANDLE handle = windows::openPath(path, GENERIC_WRITE, disposition, FILE_ATTRIBUTE_NORMAL,
                                    windows::AtName::follow, error);
  if (handle == nullptr) {
    ::SetLastError(error);
    return -1;
  }
  if (!windows::isRegularFile(handle)) {
    ::CloseHandle(handle);
    ::SetLastError(ERROR_ACCESS_DENIED);
    return -1;
  }
  return windows::toDescriptor(handle, _O_WRONLY);
}

bool setSize(HANDLE handle, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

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
  return PositionalFile(openForWriting(path, OPEN_EXISTING));
}

bool PositionalFile::writeAt(std::uint64_t offset, const void* data, std::size_t count) {
  HANDLE handle = windows::handleOf(fd_);
  if (handle == nullptr) return false;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    if (offset > kMaxOffset) return false;
    // The offset travels with each call (OVERLAPPED on a synchronous handle), so threads
    // writing at their own positions through one handle never move each other's.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, chunk, &written, &at)) return false;
    if (written == 0) return false;  // nothing moved and no error: do not spin
    bytes += written;
    count -= written;
    offset += written;
  }
  return true;
}

bool PositionalFile::close() {
  if (fd_ < 0) return true;
  const int fd = std::exchange(fd_, -1);
  // Through the one close a test can make fail (see descriptor_close.h).
  return closeDescriptor(fd);
}

bool allocateFile(const std::filesystem::path& path, std::uint64_t size) {
  if (size > kMaxOffset) return false;
  const int fd = openForWriting(path, CREATE_ALWAYS);
  HANDLE handle = windows::handleOf(fd);
  if (handle == nullptr) return false;
  bool ok = true;
  if (size > 0) {
    // The space is reserved first, so a disk too small fails here and not at a later write;
    // the size then covers it (NTFS keeps the unwritten part as zeros without writing them).
    FILE_ALLOCATION_INFO reserve{};
    reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    ok = ::SetFileInformationByHandle(handle, FileAllocationInfo, &reserve, sizeof reserve) != 0 &&
         setSize(handle, size);
  }
  return closeDescriptor(fd) && ok;
}

bool growFileByLastByte(const std::filesystem::path& path, std::uint64_t size) {
  if (size > kMaxOffset) return false;
  PositionalFile file(openForWriting(path, CREATE_ALWAYS));
  if (!file.isOpen()) return false;
  bool ok = true;
  if (size > 0) {
    const unsigned char last = 0xFF;
    ok = file.writeAt(size - 1, &last, 1);
  }
  return file.close() && ok;
}

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
  DWORD error = 0;
  windows::UniqueHandle handle(
      windows::openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, windows::AtName::follow, error));
  LARGE_INTEGER size{};
  if (!handle || !windows::isRegularFile(handle.get()) || !::GetFileSizeEx(handle.get(), &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

}  // namespace tocata::platform
