#pragma once
// Registering a program as the handler of a URL scheme.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

// $XDG_DATA_HOME/applications/tocata-<scheme>-handler.desktop
std::filesystem::path schemeHandlerPath(std::string_view scheme);

// Writes the scheme's values to HKEY_CLASSES_ROOT (default = description, "URL Protocol" = "",
// "DefaultIcon" = exePath, "shell\open\command" = exePath + " \"%1\"") and, for the desktop,
// a handler entry with MimeType x-scheme-handler/<scheme> that runs exePath with the URL as one
// argument, made the scheme's default in mimeapps.list. Failures are silent.
void registerUrlScheme(std::string_view scheme, std::string_view description, std::string_view exePath);

}  // namespace tocata::system
