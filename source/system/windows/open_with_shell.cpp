// Opening an address on Windows: the shell's "open" with the address as the thing to open, so
// the user's default browser gets it.
#include "system/open_with_shell.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "system/windows/shell_support.h"

namespace tocata::system {

int openWithShell(const std::string& url) {
  // Kept as on every system: nothing that could be read as an option.
  if (url.empty() || url.front() == '-') return 0;
  windows::ComApartment com;  // the shell may hand the address on through COM
  const std::wstring address = windows::wide(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = address.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return 0;
  if (info.hProcess == nullptr) return -1;  // handed to a program that already runs: no new process
  const int pid = static_cast<int>(::GetProcessId(info.hProcess));
  ::CloseHandle(info.hProcess);
  return pid;
}

}  // namespace tocata::system
