#pragma once
// Freedesktop desktop entries (".desktop" files): launchers, autostart entries and URL-scheme
// handlers. Values are escaped and Exec arguments quoted so that any name, path or argument
// comes back unchanged from a reader that follows the Desktop Entry Specification.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system {

struct DesktopEntry {
  std::string name;                // Name
  std::string comment;             // Comment, left out when empty
  std::vector<std::string> exec;   // program and arguments, quoted into Exec
  std::string execFieldCode;       // appended unquoted to Exec, such as "%u"; empty for none
  std::string icon;                // Icon, left out when empty
  std::string mimeType;            // MimeType (one type), left out when empty
  bool noDisplay = false;          // NoDisplay=true: kept out of menus
  std::vector<std::pair<std::string, std::string>> extra;  // further keys, such as "X-..."
};

// One Exec argument: quoted when it holds a reserved character, with "\"", "`", "$" and "\"
// backslash-escaped inside the quotes and "%" doubled.
std::string quoteExecArgument(std::string_view argument);

// A string value with "\", newline, tab and carriage return escaped (and a leading space kept).
std::string escapeDesktopValue(std::string_view value);

// The whole file text, group "[Desktop Entry]", Type=Application.
std::string renderDesktopEntry(const DesktopEntry& entry);

// Writes the entry atomically; launchers are made executable, which desktops ask of files on
// the desktop before they trust them. False with a one-line reason in `error` when it could not
// be written.
bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable,
                       std::string& error);
// The same, with the reason printed on standard error.
bool writeDesktopEntry(const std::filesystem::path& path, const DesktopEntry& entry, bool executable);

// Characters that may stand in a desktop file id: letters, digits, "-", "_" and "."; others
// become "-".
std::string desktopFileIdPart(std::string_view name);

}  // namespace tocata::system
