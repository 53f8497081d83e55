/*
 * Turns a failed call's error into words. errorText asks the system for the message of a Windows
 * code, trims its line end, and falls back to "error N" when there is none. systemErrorText
 * prefers the thread's last Windows error, then errno, so clearSystemError must run before the
 * call whose failure is to be described, or an older code is reported.
 */
#include "platform/system_error_text.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

#include "platform/windows/wide_text.h"

namespace tocata::platform {

namespace windows {

std::string errorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) ::LocalFree(buffer);
  // Trims only at the end, so "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : narrow(text);
}

}  // namespace windows

void clearSystemError() {
  errno = 0;
  ::SetLastError(ERROR_SUCCESS);
}

std::string systemErrorText() {
  // The platform's own calls fail with the system's code; the C runtime's with errno.
  if (const DWORD code = ::GetLastError(); code != ERROR_SUCCESS) return windows::errorText(code);
  const int error = errno;
  return error == 0 ? std::string() : std::generic_category().message(error);
}

}  // namespace tocata::platform
