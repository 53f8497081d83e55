/*
 * Reads an environment variable or the running program's own path through the wide-character
 * Windows calls, growing the buffer and calling again until the whole value fits.
 */
#include "platform/environment.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace tocata::platform {

std::optional<std::string> environmentVariable(const char* name) {
  const std::wstring wideName = windows::wide(name);
  std::wstring value(256, L'\0');
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), static_cast<DWORD>(value.size()));
    // Zero means either that no such variable exists or that it is set and empty; the last error,
    // cleared just before the call, tells the two apart.
    if (length == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set and empty
    }
    if (length < value.size()) {
      value.resize(length);
      return windows::narrow(value);
    }
    // A value too long for the buffer makes the call return the size it needs, terminator
    // included: a 300-character value in 256 slots returns 301, and the next pass returns 300.
    value.resize(length);  // the size asked for, terminator included
  }
}

std::filesystem::path executablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A length equal to the buffer size means the name was cut short, so the buffer doubles: 260,
    // 520 and so on, up to 33280, where the check below gives up.
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace tocata::platform
