#pragma once
// Freedesktop desktop entries (".desktop" files): launchers, autostart entries and URL-scheme
// handlers. Values are escaped and Exec arguments quoted so that any name, path or argument
// comes back unchanged from a reader that follows freedesktop.org's desktop entry format.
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

// What an entry the installer writes is for. Its file carries "X-Tocata-Installer=<role>", so
// the installer tells its own files from everybody else's: it replaces or removes only its
// own, and only of the same role (a launcher never takes the place of a scheme handler).
enum class EntryRole { launcher, autostart, schemeHandler };
inline constexpr std::string_view kInstallerEntryKey = "X-Tocata-Installer";
std::string_view entryRoleName(EntryRole role);

// Whether `text` is a desktop entry the installer wrote for `role`: its "[Desktop Entry]"
// group holds the role's mark.
bool isInstallerEntryText(std::string_view text, EntryRole role);
// The same for the file at `path`: a regular file (a link is not followed) of at most 64 KiB.
bool isInstallerEntry(const std::filesystem::path& path, EntryRole role);

// Writes `entry`, marked as the installer's entry of `role`, at `path` (its folder made when
// missing), announcing the write first (system/outside_writes.h). Nothing is written, and the
// answer is false with the reason in `error`, when something else is there: another program's
// or the user's file, a link, a folder, or the installer's entry of another role.
bool writeInstallerEntry(const std::filesystem::path& path, const DesktopEntry& entry, EntryRole role,
                         bool executable, std::string& error);

// Removes the installer's entry of `role` at `path` (announced first), to the trash when
// `toTrash`; anything else there stays. True when no such entry is left there.
bool removeInstallerEntry(const std::filesystem::path& path, EntryRole role, bool toTrash);

// Characters that may stand in a desktop file id: letters, digits, "-", "_" and "."; others
// become "-".
std::string desktopFileIdPart(std::string_view name);

}  // namespace tocata::system
