// windows-setup.exe: a Windows stand-in for the platform's setup program, built with the
// mingw-w64 cross compiler and run through Wine by the tests. It does what demo-setup does, in
// Windows terms: it honours the silent switch /S and the folder switch /D=<folder> (the last
// argument), writes its progress as a percentage into "%TEMP%\<own file name>.log", installs
// "Platform.exe" and "Launcher.exe" (both the platform stand-in, which travels appended to this
// program's own file) and "platform.ini" into the folder, and stores the folder as the value
// "InstallPath" (and "Version") under HKEY_CURRENT_USER\Software\Tocata\Platform.
//
// Test knobs (environment): TOCATA_WIN_SETUP_EXIT=<code> ends with that exit code after the
// work is done; TOCATA_WIN_SETUP_RECORD=<Windows path> writes the received arguments there, one
// a line (UTF-8), before anything else; TOCATA_WIN_SETUP_STEP_MS=<ms> is the pause after each
// progress step (none by default); TOCATA_WIN_SETUP_CHILD=1 first starts a second Windows
// process (this program with the single argument /SLEEP, which sleeps for good), as setup
// programs that start helpers do.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The payload trailer append_payload.py writes after the platform stand-in: its size (8 bytes,
// little-endian), then this tag.
constexpr char kTag[8] = {'T', 'O', 'C', 'A', 'T', 'A', 'P', 'L'};

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

bool writeWhole(const std::wstring& path, const std::string& bytes) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  ::CloseHandle(file);
  return ok;
}

std::string readWhole(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

// The platform stand-in appended to this program's file; empty when there is none.
std::string platformProgram() {
  wchar_t self[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  if (length == 0) return {};
  const std::string bytes = readWhole(std::wstring(self, length));
  if (bytes.size() < 16 || bytes.compare(bytes.size() - 8, 8, kTag, 8) != 0) return {};
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) size = size << 8 | static_cast<unsigned char>(bytes[bytes.size() - 16 + i]);
  if (size > bytes.size() - 16) return {};
  return bytes.substr(bytes.size() - 16 - size, size);
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value, length) : std::wstring();
}

bool storeValue(const wchar_t* key, const wchar_t* name, const std::wstring& data) {
  HKEY handle = nullptr;
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const LONG rc = ::RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  ::RegCloseKey(handle);
  return rc == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == L"/SLEEP") {
    ::Sleep(INFINITE);
    return 0;
  }
  if (const std::wstring record = environment(L"TOCATA_WIN_SETUP_RECORD"); !record.empty()) {
    std::string lines;
    for (const auto& a : args) lines += utf8(a) + "\n";
    writeWhole(record, lines);
  }

  if (environment(L"TOCATA_WIN_SETUP_CHILD") == L"1") {
    wchar_t self[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring commandLine = L"\"" + std::wstring(self, length) + L"\" /SLEEP";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      std::fprintf(stderr, "windows-setup: cannot start its helper (error %lu)\n", ::GetLastError());
      return 6;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }

  bool silent = false;
  std::wstring folder;
  for (const auto& a : args) {
    if (a == L"/S") silent = true;
    if (a.rfind(L"/D=", 0) == 0) folder = a.substr(3);
  }
  if (!silent || folder.empty()) {
    std::fprintf(stderr, "windows-setup: needs /S and /D=<folder>\n");
    return 2;
  }
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();

  wchar_t self[MAX_PATH * 4];
  const DWORD selfLength = ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring selfName(self, selfLength);
  selfName = selfName.substr(selfName.find_last_of(L"\\/") + 1);
  wchar_t temp[MAX_PATH + 1];
  const DWORD tempLength = ::GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring log = std::wstring(temp, tempLength) + selfName + L".log";

  if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    std::fprintf(stderr, "windows-setup: cannot create %s (error %lu)\n", utf8(folder).c_str(), ::GetLastError());
    return 3;
  }
  const std::string platform = platformProgram();
  if (platform.empty()) {
    std::fprintf(stderr, "windows-setup: the platform program is not appended to this file\n");
    return 4;
  }
  const std::wstring stepText = environment(L"TOCATA_WIN_SETUP_STEP_MS");
  const DWORD stepMs = stepText.empty() ? 0 : static_cast<DWORD>(_wtoi(stepText.c_str()));
  for (int percent = 0; percent <= 100; percent += 25) {
    writeWhole(log, std::to_string(percent) + "%");
    if (stepMs > 0) ::Sleep(stepMs);
    if (percent == 50) {
      for (const wchar_t* name : {L"\\Platform.exe", L"\\Launcher.exe"}) {
        if (!writeWhole(folder + name, platform)) {
          std::fprintf(stderr, "windows-setup: cannot write into %s\n", utf8(folder).c_str());
          return 3;
        }
      }
      writeWhole(folder + L"\\platform.ini", "[platform]\r\nversion=windows-stand-in\r\n");
    }
  }
  if (!storeValue(L"Software\\Tocata\\Platform", L"InstallPath", folder) ||
      !storeValue(L"Software\\Tocata\\Platform", L"Version", L"windows-stand-in")) {
    std::fprintf(stderr, "windows-setup: cannot store the registry values\n");
    return 5;
  }
  const std::wstring exitText = environment(L"TOCATA_WIN_SETUP_EXIT");
  return exitText.empty() ? 0 : _wtoi(exitText.c_str());
}
