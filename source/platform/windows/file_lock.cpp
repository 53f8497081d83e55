#include "platform/file_lock.h"

#include <windows.h>

#include <atomic>
#include <utility>

#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

// Windows locks byte ranges of files (LockFileEx), not folders. The lock on a folder is a named
// kernel object whose name is the folder's identity (its volume's serial number and its file
// index, so two paths to one folder meet): whoever creates the object holds the lock, anyone
// else finds it there. The object goes when its one handle is closed, which the system does when
// the holder ends in any way; the handle is not inherited by programs the holder starts. The
// "Global\" namespace makes holders in other logon sessions meet too; where the system refuses
// it, the session's own namespace is used. The handle is kept in the descriptor field (Windows
// handles fit in 32 bits).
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
  DWORD code = 0;
  windows::UniqueHandle opened(
      windows::openPath(folder, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, windows::AtName::follow, code));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!opened || !windows::isFolder(opened.get()) || !::GetFileInformationByHandle(opened.get(), &info)) {
    error = windows::errorText(opened ? ERROR_DIRECTORY : code);
    return Result::failed;
  }
  const std::wstring identity = L"tocata-folder-lock-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                                std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
  HANDLE lock = nullptr;
  for (const wchar_t* space : {L"Global\\", L"Local\\"}) {
    lock = ::CreateEventW(nullptr, TRUE, FALSE, (space + identity).c_str());
    code = ::GetLastError();
    if (lock != nullptr) break;
  }
  if (lock == nullptr) {
    error = windows::errorText(code);
    return Result::failed;
  }
  if (code == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(lock);
    return Result::busy;
  }
  fd_ = ::HandleToLong(lock);
  return Result::locked;
}

void FolderLock::release() {
  if (fd_ >= 0) ::CloseHandle(::LongToHandle(fd_));  // the only handle: the object goes with it
  fd_ = -1;
}

std::optional<std::string> folderRefusesNewFiles(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path probe = folder / (L".tocata-write-check-" + std::to_wstring(::GetCurrentProcessId()) +
                                                L"-" + std::to_wstring(counter++));
  // Deleted by the system when closed, so even a crash leaves nothing behind.
  HANDLE file = ::CreateFileW(probe.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return windows::errorText(::GetLastError());
  ::CloseHandle(file);
  return std::nullopt;
}

}  // namespace tocata::platform
