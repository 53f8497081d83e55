// windows-platform.exe: a Windows stand-in for the platform's programs (Platform.exe and
// Launcher.exe), built with the mingw-w64 cross compiler and installed by windows-setup.exe. Each
// start appends to "launch.log" beside it (UTF-8): a line "<own file name> <arguments>", then one
// line "HKCU\<key>\<name>=<data>" (or "HKLM\...", "HKCR\...") for every text value it can read
// below Software\Tocata in both hives, below HKCU's Software\Tarnholt, in the Run keys and below
// the platform's URL schemes in HKEY_CLASSES_ROOT, then a line "end".
#include <windows.h>

#include <string>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// The text values of `key` and, with `below`, of every key under it, as record lines.
void listValues(HKEY root, const std::string& rootName, const std::wstring& key, bool below, std::string& out) {
  HKEY handle = nullptr;
  if (::RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  for (DWORD i = 0;; ++i) {
    wchar_t name[1024];
    DWORD nameLength = 1024;
    DWORD type = 0;
    BYTE data[8192];
    DWORD dataLength = sizeof data - sizeof(wchar_t);
    if (::RegEnumValueW(handle, i, name, &nameLength, nullptr, &type, data, &dataLength) != ERROR_SUCCESS) break;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::wstring text(reinterpret_cast<const wchar_t*>(data), dataLength / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    out += rootName + "\\" + utf8(key) + "\\" + utf8(std::wstring(name, nameLength)) + "=" + utf8(text) + "\n";
  }
  for (DWORD i = 0; below; ++i) {
    wchar_t name[1024];
    DWORD nameLength = 1024;
    if (::RegEnumKeyExW(handle, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    listValues(root, rootName, key + L"\\" + std::wstring(name, nameLength), true, out);
  }
  ::RegCloseKey(handle);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  const std::wstring path(self, length);
  const size_t slash = path.find_last_of(L"\\/");
  std::string record = utf8(path.substr(slash + 1));
  for (int i = 1; i < argc; ++i) record += " " + utf8(argv[i]);
  record += "\n";
  struct Place {
    HKEY root;
    const char* rootName;
    const wchar_t* key;
    bool below;
  };
  const Place places[] = {
      {HKEY_CURRENT_USER, "HKCU", L"Software\\Tocata", true},
      {HKEY_LOCAL_MACHINE, "HKLM", L"Software\\Tocata", true},
      {HKEY_CURRENT_USER, "HKCU", L"Software\\Tarnholt", true},
      {HKEY_CURRENT_USER, "HKCU", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {HKEY_LOCAL_MACHINE, "HKLM", L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {HKEY_LOCAL_MACHINE, "HKLM", L"Software\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Run", false},
      {HKEY_CLASSES_ROOT, "HKCR", L"d9oduvur", true},
      {HKEY_CLASSES_ROOT, "HKCR", L"ruvevorizovo", true},
      {HKEY_CLASSES_ROOT, "HKCR", L"arenaplay", true},
  };
  for (const auto& place : places) listValues(place.root, place.rootName, place.key, place.below, record);
  record += "end\n";

  const std::wstring log = path.substr(0, slash + 1) + L"launch.log";
  HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr) &&
                  written == record.size();
  ::CloseHandle(file);
  return ok ? 0 : 1;
}
