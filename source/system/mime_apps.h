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

// Makes `desktopId` the default for `mimeType` in the user's list, written atomically. A list
// that is a link is read and written through it (the link stays). A missing list is created;
// a list that is there but cannot be read whole (not a regular file, over 4 MiB, unreadable)
// is left untouched: false, with a line on standard error.
bool setDefaultApplication(std::string_view mimeType, std::string_view desktopId);

}  // namespace tocata::system
