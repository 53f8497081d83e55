/*
 * Resolves the freedesktop base and desktop directories on Linux from the environment, the
 * password database and user-dirs.dirs. Each base directory takes its XDG variable only when it
 * starts with '/', else a folder under homeDir, and it is empty when there is no home. desktopDir
 * adds a middle step that parses user-dirs.dirs under configHome.
 */
#include "platform/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file_read.h"

namespace tocata::platform {
namespace {

// An environment value that names an absolute path, else nothing.
std::filesystem::path absoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A relative or empty value, such as "data", counts as unset.
  if (value == nullptr || value[0] != '/') return {};
  return value;
}

std::filesystem::path underHome(const char* relative) {
  auto home = homeDir();
  return home.empty() ? home : home / relative;
}

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs; empty when absent or unusable.
std::filesystem::path desktopFromUserDirs() {
  auto config = configHome();
  if (config.empty()) return {};
  // The user's file, read through a link; one that is not a regular file of at most 1 MiB
  // reads as empty (no entry), like a missing one.
  std::istringstream in(readRegularFile(config / "user-dirs.dirs", 1u << 20, FollowLinks::yes).bytes);
  std::string line;
  constexpr std::string_view key = "XDG_DESKTOP_DIR=";
  while (std::getline(in, line)) {
    // Only lines that start exactly with the key count, and the first such line decides, even when
    // its value is unusable.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    // Example: "\"$HOME/Desktop\"" loses its quotes to become "$HOME/Desktop"; with home
    // /home/user it then gives /home/user/Desktop.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    constexpr std::string_view homePrefix = "$HOME";
    if (value.compare(0, homePrefix.size(), homePrefix) == 0) {
      auto home = homeDir();
      if (home.empty()) return {};
      // Leading slashes are dropped so that home / rest appends instead of replacing home with an
      // absolute path; "$HOME/" alone gives home itself.
      std::string rest = value.substr(homePrefix.size());
      while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
      return rest.empty() ? home : home / rest;
    }
    if (!value.empty() && value.front() == '/') return value;
    return {};
  }
  return {};
}

}  // namespace

std::filesystem::path homeDir() {
  // An empty HOME is treated as unset, and the password database is asked instead.
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r keeps the entry's strings in buffer. A zero return with found still null means
  // there is no entry for this uid.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return {};
}

std::filesystem::path dataHome() {
  auto path = absoluteFromEnvironment("XDG_DATA_HOME");
  return path.empty() ? underHome(".local/share") : path;
}

std::filesystem::path configHome() {
  auto path = absoluteFromEnvironment("XDG_CONFIG_HOME");
  return path.empty() ? underHome(".config") : path;
}

std::filesystem::path cacheHome() {
  auto path = absoluteFromEnvironment("XDG_CACHE_HOME");
  return path.empty() ? underHome(".cache") : path;
}

std::filesystem::path stateHome() {
  auto path = absoluteFromEnvironment("XDG_STATE_HOME");
  return path.empty() ? underHome(".local/state") : path;
}

std::filesystem::path runtimeDir() { return absoluteFromEnvironment("XDG_RUNTIME_DIR"); }

std::filesystem::path desktopDir() {
  if (auto path = absoluteFromEnvironment("XDG_DESKTOP_DIR"); !path.empty()) return path;
  if (auto path = desktopFromUserDirs(); !path.empty()) return path;
  return underHome("Desktop");
}

}  // namespace tocata::platform
