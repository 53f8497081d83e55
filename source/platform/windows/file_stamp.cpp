/*
 * Builds a FileStamp from an open handle: the volume serial and 64-bit file index, which pick out
 * the file itself, plus its size, last-write time and change time. A descriptor is stamped through
 * its handle. A path is opened without following a link at its name, so a link gets its own stamp.
 */
#include "platform/file_stamp.h"

#include <windows.h>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

namespace tocata::platform {

namespace {

// Windows counts times in 100-nanosecond ticks, so 10 ticks become 1000 ns.
std::int64_t nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

// The volume and file index tell the file itself, as device and inode do.
std::optional<FileStamp> handleStamp(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO times{};
  // A null handle from a failed open or a closed descriptor gives no stamp, and so does a failure
  // of either query.
  if (handle == nullptr || !::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.device = info.dwVolumeSerialNumber;
  // The file index and the size each come as two 32-bit halves, joined high half first.
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.modifiedNs = nanoseconds(times.LastWriteTime);
  stamp.changedNs = nanoseconds(times.ChangeTime);
  return stamp;
}

}  // namespace

std::optional<FileStamp> descriptorStamp(int fd) { return handleStamp(windows::handleOf(fd)); }

std::optional<FileStamp> pathStamp(const std::filesystem::path& path) {
  DWORD error = 0;
  windows::UniqueHandle handle(
      windows::openPath(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, windows::AtName::noFollow, error));
  return handleStamp(handle.get());
}

}  // namespace tocata::platform
