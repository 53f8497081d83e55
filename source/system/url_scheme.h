#pragma once
// Registering a program as the handler of a URL scheme.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

// The handler entry's Name when no description is given.
inline constexpr std::string_view kSchemeHandlerName = "Tocata platform link handler";

// $XDG_DATA_HOME/applications/tocata-<scheme>-handler.desktop
std::filesystem::path schemeHandlerPath(std::string_view scheme);

// Writes the scheme's values to HKEY_CLASSES_ROOT (default = description, "URL Protocol" = "",
// "DefaultIcon" = exePath, "shell\open\command" = exePath + " \"%1\"") and, for the desktop,
// a handler entry with MimeType x-scheme-handler/<scheme> that runs exePath with the URL as one
// argument (a Windows program through Wine, see system/program_command.h), made the
// scheme's default in mimeapps.list. The entry's Name is `description`, else
// kSchemeHandlerName (desktops show it when they ask which program should open a link), and
// its icon the platform's. A file at the handler's name that the installer did not write is
// left as it is (and said on standard error); other failures are silent.
void registerUrlScheme(std::string_view scheme, std::string_view description, std::string_view exePath);

}  // namespace tocata::system
