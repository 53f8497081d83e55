#pragma once
// The freedesktop base and user directories. Each call reads the environment afresh, so tests
// (and a process that changes its environment) see the current values.
#include <filesystem>

namespace tocata::platform {

// $HOME, else the password database's home of the current user; empty when neither is known.
std::filesystem::path homeDir();

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty without a home.
std::filesystem::path dataHome();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty without a home.
std::filesystem::path configHome();

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty without a home.
std::filesystem::path cacheHome();

// $XDG_STATE_HOME when it is an absolute path, else ~/.local/state; empty without a home.
std::filesystem::path stateHome();

// $XDG_RUNTIME_DIR when it is an absolute path, else empty.
std::filesystem::path runtimeDir();

// The user's desktop folder: $XDG_DESKTOP_DIR, else XDG_DESKTOP_DIR of
// $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path), else ~/Desktop; empty
// without a home.
std::filesystem::path desktopDir();

}  // namespace tocata::platform
