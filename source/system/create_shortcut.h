#pragma once
// Desktop launchers: the freedesktop form of the shell links the installer leaves behind. Each
// launcher goes to the desktop folder and, with the same content and file name, to the
// application menu ($XDG_DATA_HOME/applications), where users of desktops without desktop
// icons (GNOME's default among them) find it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system {

// Where one launcher went.
struct LauncherPlaces {
  std::string name;  // the launcher's name, its file's base name
  std::string icon;  // its Icon= value, a theme icon name; empty for none
  // The target or name was refused (see createShortcut): nothing was written.
  bool refused = false;

  std::filesystem::path desktopFolder;  // the folder the link path named
  std::filesystem::path desktopEntry;   // the launcher on the desktop; empty when none was written
  // The desktop folder does not exist (or is the home folder itself): the launcher is in the
  // application menu only, and that is no error.
  bool noDesktopFolder = false;
  bool trusted = false;      // gio marked the desktop's launcher trusted
  std::string desktopError;  // why the desktop's launcher could not be written

  std::filesystem::path menuEntry;  // the launcher in the application menu; empty when none was written
  std::string menuError;            // why it could not be written

  bool written() const { return !desktopEntry.empty() || !menuEntry.empty(); }
};

// One line for the user: the launcher's name, then where it went and where it did not and why,
// for example `launcher "Demo Valley": in the application menu (/home/u/.local/share/
// applications/Demo Valley.desktop); not on the desktop: there is no desktop folder
// (/home/u/Desktop)`.
std::string describeLauncherPlaces(const LauncherPlaces& places);

// Every launcher file name starts with the installer's own prefix, so a name from outside (a
// map's name from the map service, a name the page passes) can never be another program's
// desktop file id; the name the user sees (Name=) is the name as given.
inline constexpr std::string_view kLauncherFilePrefix = "tocata-";

// The launcher's name for a link path: its base name without a ".lnk" suffix.
std::string launcherName(const std::filesystem::path& linkPath);

// The launcher file for a link path: "tocata-" + launcherName + ".desktop" in the link's folder
// ("Desktop/Demo Valley.lnk" gives "Desktop/tocata-Demo Valley.desktop").
std::filesystem::path launcherPath(const std::filesystem::path& linkPath);

// The same launcher's file in the application menu: $XDG_DATA_HOME/applications/ and the file
// name of launcherPath(linkPath); empty without a data folder.
std::filesystem::path menuEntryPath(const std::filesystem::path& linkPath);

// Writes a launcher that runs `target` with `arguments` (each one argument, quoted as needed;
// a Windows program through Wine, see programCommand in system/program_command.h),
// named launcherName(linkPath), with `description` as its comment and the theme icon
// `iconName` as its icon when they are not empty, as launcherPath(linkPath) and in the
// application menu (whose folder is made when missing). A launcher of that file name the
// installer wrote is replaced; any other file there (another program's, the user's, a link)
// stays, and that place gets no launcher (its error says why). When the link's folder is the
// user's desktop (allUsersDesktop) and does not exist, or is the home folder itself (how
// user-dirs.dirs turns the desktop off), it is not made (a desktop that shows icons makes its
// folder) and the launcher goes to the menu alone, without any message.
// Where gio is on PATH the desktop's launcher is marked trusted; a failed mark changes nothing
// else. Refused (nothing written) when target or link path is empty, the base name is empty or
// holds a character that is not allowed in file names on every desktop the installer serves
// (\ / : * ? " < > | and control characters), or the link's folder is another folder that
// does not exist. Nothing is printed: failures are in the result.
LauncherPlaces createShortcut(const std::filesystem::path& target, const std::filesystem::path& linkPath,
                              const std::string& description, const std::vector<std::string>& arguments,
                              std::string_view iconName);

// Takes a launcher away: the desktop's file goes to the trash (the user may have moved or
// changed it and can take it back), the menu's file is deleted. Absent files are no error, and
// files the installer did not write stay.
void removeLauncher(const std::filesystem::path& linkPath);

// The desktop folder launchers go to. Linux has no desktop shared by all users, so this is the
// user's own (XDG_DESKTOP_DIR, user-dirs.dirs, ~/Desktop), whether or not it exists; empty when
// no home is known.
std::filesystem::path allUsersDesktop();

}  // namespace tocata::system
