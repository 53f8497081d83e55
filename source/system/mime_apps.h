#pragma once
// The user's default applications ($XDG_CONFIG_HOME/mimeapps.list).
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

std::filesystem::path mimeAppsListPath();

// Returns `text` with `mimeType`=`desktopId` set in its "[Default Applications]" group (added
// when missing); every other line stays as it was.
std::string withDefaultApplication(std::string_view text, std::string_view mimeType, std::string_view desktopId);

// Makes `desktopId` the default for `mimeType` in the user's list, written atomically.
bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId);

}  // namespace tocata::system
