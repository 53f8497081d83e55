#include "platform/xdg_dirs.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/environment.h"
#include "platform/file_path.h"

// Windows' known folders stand in for the freedesktop ones. The XDG variables, when set to an
// absolute path, still win (the same switch the Linux side has, which tests use); on Windows
// nothing else sets them.
namespace tocata::platform {
namespace {

std::filesystem::path knownFolder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  std::filesystem::path folder;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path != nullptr) folder = path;
  ::CoTaskMemFree(path);
  return folder;
}

std::filesystem::path absoluteFromEnvironment(const char* name) {
  const auto value = environmentVariable(name);
  if (!value || value->empty()) return {};
  std::filesystem::path path = narrowToPath(*value);
  return path.is_absolute() ? path : std::filesystem::path();
}

std::filesystem::path either(const char* variable, REFKNOWNFOLDERID id) {
  auto path = absoluteFromEnvironment(variable);
  return path.empty() ? knownFolder(id) : path;
}

}  // namespace

std::filesystem::path homeDir() {
  if (auto home = absoluteFromEnvironment("USERPROFILE"); !home.empty()) return home;
  return knownFolder(FOLDERID_Profile);
}

// Data and settings roam with the user (AppData\Roaming); cache and state stay on the machine
// (AppData\Local).
std::filesystem::path dataHome() { return either("XDG_DATA_HOME", FOLDERID_RoamingAppData); }
std::filesystem::path configHome() { return either("XDG_CONFIG_HOME", FOLDERID_RoamingAppData); }
std::filesystem::path cacheHome() { return either("XDG_CACHE_HOME", FOLDERID_LocalAppData); }
std::filesystem::path stateHome() { return either("XDG_STATE_HOME", FOLDERID_LocalAppData); }

// Windows has no per-login runtime folder.
std::filesystem::path runtimeDir() { return absoluteFromEnvironment("XDG_RUNTIME_DIR"); }

std::filesystem::path desktopDir() { return either("XDG_DESKTOP_DIR", FOLDERID_Desktop); }

}  // namespace tocata::platform
