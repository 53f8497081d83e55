#include "platform/single_instance.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

// One running copy per logon session: a named mutex in the session's own namespace ("Local\").
// Whoever creates it is the first; the system removes it when the last handle closes, which it
// does when the holder ends in any way. The handle is kept in the descriptor field (Windows
// handles fit in 32 bits) and is not inherited by programs the holder starts.
namespace tocata::platform {

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::CloseHandle(::LongToHandle(fd_));
}

std::filesystem::path SingleInstance::lockPath(const std::string& name) {
  return std::filesystem::path(L"Local\\" + windows::wide(name));
}

SingleInstance::Result SingleInstance::acquire(const std::string& name, std::string& error) {
  // A backslash would name a namespace of its own.
  std::wstring object = windows::wide(name);
  for (wchar_t& c : object) {
    if (c == L'\\') c = L'_';
  }
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + object).c_str());
  const DWORD code = ::GetLastError();
  if (mutex == nullptr) {
    error = "cannot make the mutex Local\\" + name + ": " + windows::errorText(code);
    return Result::failed;
  }
  if (code == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Result::running;
  }
  if (fd_ >= 0) ::CloseHandle(::LongToHandle(fd_));
  fd_ = ::HandleToLong(mutex);
  return Result::first;
}

}  // namespace tocata::platform
