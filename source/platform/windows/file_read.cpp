#include "platform/file_read.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <limits>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {
namespace {

// The one place local files are opened for reading. A link at the name is opened as itself
// when links are not followed, and anything that is not a regular file (a folder, a link, a
// pipe or device name) is closed unread. The handle of a regular file, or null with `status`
// and `error` set.
HANDLE openRegular(const std::filesystem::path& path, FollowLinks follow, ReadStatus& status, DWORD& error) {
  const auto atName = follow == FollowLinks::no ? windows::AtName::noFollow : windows::AtName::follow;
  HANDLE handle = windows::openPath(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, atName, error);
  if (handle == nullptr) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME) {
      status = ReadStatus::absent;
    } else if (error == ERROR_CANT_RESOLVE_FILENAME) {
      status = ReadStatus::refused;  // a loop of links
    } else {
      status = ReadStatus::error;
    }
    return nullptr;
  }
  if (!windows::isRegularFile(handle)) {
    ::CloseHandle(handle);
    error = ERROR_SUCCESS;
    status = ReadStatus::refused;
    return nullptr;
  }
  status = ReadStatus::ok;
  return handle;
}

std::string reasonFor(const std::filesystem::path& path, ReadStatus status, DWORD error) {
  std::string text = windows::narrow(path.native()) + ": " + describeReadStatus(status);
  if (status == ReadStatus::error && error != ERROR_SUCCESS) text += " (" + windows::errorText(error) + ")";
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
  DWORD error = 0;
  windows::UniqueHandle file(openRegular(path, follow, out.status, error));
  if (!file) {
    out.reason = reasonFor(path, out.status, error);
    return out;
  }
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
    out.status = ReadStatus::tooBig;
    out.reason = reasonFor(path, out.status, 0);
    return out;
  }
  // The size is only a hint (the file may grow while it is read): reading stops one byte past
  // the cap, and a file that reaches it is too big after all.
  const auto hint = static_cast<std::size_t>(size.QuadPart);
  out.bytes.resize(hint < maxBytes ? hint + 1 : maxBytes + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == out.bytes.size()) {
      if (have > maxBytes) break;
      out.bytes.resize(std::min(maxBytes + 1, have * 2 + 4096));
    }
    const std::size_t want = std::min<std::size_t>(out.bytes.size() - have, 0x40000000u);
    DWORD got = 0;
    if (!::ReadFile(file.get(), out.bytes.data() + have, static_cast<DWORD>(want), &got, nullptr)) {
      error = ::GetLastError();
      return FileContents{ReadStatus::error, {}, reasonFor(path, ReadStatus::error, error)};
    }
    if (got == 0) break;
    have += got;
  }
  if (have > maxBytes) return FileContents{ReadStatus::tooBig, {}, reasonFor(path, ReadStatus::tooBig, 0)};
  out.bytes.resize(have);
  return out;
}

SequentialReader::~SequentialReader() {
  if (fd_ >= 0) ::_close(fd_);
}

bool SequentialReader::open(const std::filesystem::path& path) {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
  ReadStatus status;
  DWORD error = 0;
  // FILE_FLAG_SEQUENTIAL_SCAN (in openRegular) is the read-ahead advice.
  HANDLE handle = openRegular(path, FollowLinks::yes, status, error);
  if (handle == nullptr) return false;
  fd_ = windows::toDescriptor(handle, _O_RDONLY);
  return fd_ >= 0;
}

bool SequentialReader::seekTo(std::uint64_t offset) {
  HANDLE handle = windows::handleOf(fd_);
  if (handle == nullptr || offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) != 0;
}

std::optional<FileStamp> SequentialReader::stamp() const { return descriptorStamp(fd_); }

long SequentialReader::read(void* buffer, std::size_t capacity) {
  HANDLE handle = windows::handleOf(fd_);
  if (handle == nullptr) return -1;
  const DWORD want = capacity > 0x40000000u ? 0x40000000u : static_cast<DWORD>(capacity);
  DWORD got = 0;
  if (!::ReadFile(handle, buffer, want, &got, nullptr)) return -1;
  return static_cast<long>(got);
}

}  // namespace tocata::platform
