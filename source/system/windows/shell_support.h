#pragma once
// Inside source/system/windows/ only: the program's text is UTF-8 and the shell's and the
// registry's is UTF-16 (the W functions); these cross between the two, name a failed call, and
// give the calling thread the COM apartment the shell's objects need.
#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_path.h"
#include "platform/system_error_text.h"
#include "platform/text.h"

namespace tocata::system::windows {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string text = platform::utf8ToUtf16(utf8);
  return std::wstring(text.begin(), text.end());
}

inline std::string narrow(std::wstring_view text) {
  return platform::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// A path as UTF-8 text (path::string() would give the ANSI code page's, losing characters).
inline std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

// A path from UTF-8 text.
inline std::filesystem::path pathOf(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }

// The system's words for an error code a call returned ("Access is denied").
inline std::string errorWords(DWORD code) {
  ::SetLastError(code);
  return platform::systemErrorText();
}

// A known folder's path (FOLDERID_PublicDesktop, ...), whether or not it exists yet; empty when
// the system names none.
inline std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* text = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &text);
  std::filesystem::path folder = SUCCEEDED(result) && text != nullptr ? std::filesystem::path(text) : std::filesystem::path();
  ::CoTaskMemFree(text);
  return folder;
}

// COM on the calling thread for as long as it lives (single-threaded apartment, as the shell's
// link objects want). A thread whose COM was already set up another way keeps it: ready() is
// still true when the call says RPC_E_CHANGED_MODE, since COM is usable there all the same.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  bool ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

}  // namespace tocata::system::windows
