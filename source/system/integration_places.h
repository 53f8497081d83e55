#pragma once
// Where the desktop integration writes outside an installation folder on this system, for the
// current user, and how the installer's own launcher files there are told from everybody
// else's. An installation's manifest records, and an uninstall reaches, these places only.
//
// Linux: launchers, autostart entries and scheme handlers are ".desktop" files on the desktop,
// in the application menu and in the autostart folder, marked "X-Tocata-Installer=<role>";
// icons are in the user's hicolor theme; default applications in mimeapps.list.
// Windows: launchers are ".lnk" shell links on the desktop and in the start menu of all users,
// marked by their description's ending (system/windows/shell_link.h); icons are in
// ProgramData\Tocata\Icons; start-at-logon entries and URL schemes are registry values alone,
// and there is no list of default applications.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tocata::system {

// A folder, and the folder it must stay within once its links are resolved: a folder that a
// link leads out of its base is no place at all.
struct PlaceFolder {
  std::filesystem::path folder;
  std::filesystem::path base;
};

struct IntegrationPlaces {
  std::vector<PlaceFolder> launcherFolders;  // launcher files right in them (isLauncherFileName)
  PlaceFolder iconTheme;                     // the folder that holds the icon folders
  std::vector<std::filesystem::path> iconFolders;  // icon files right in them
  std::filesystem::path defaultsList;  // the list of default applications; empty where there is none
  std::vector<std::filesystem::path> otherFolders;  // further folders a watched file sits in
  // The folders below which an installation may make folders on its way to the places above
  // (every folder on the way that holds one of them).
  std::vector<std::filesystem::path> folderBases;
};

// The places for the current user's environment as it is now; a place the system names no
// folder for is left out.
IntegrationPlaces integrationPlaces();

// Whether this system has default applications (mimeapps.list) at all.
bool defaultApplicationsExist();

// Whether the store's keys hold keys: in the registry a write to "a\b\c" makes "a" and "a\b"
// as well when they are missing, and a key with keys below it stays; the store files' keys
// stand each for itself.
bool storeKeysNest();

// Whether `path` is named like a launcher file here (".desktop", ".lnk").
bool isLauncherFileName(const std::filesystem::path& path);

// Whether the launcher file at `path`, which holds `content`, carries the installer's mark (a
// desktop entry of any of the installer's roles, a shell link whose description ends with the
// mark). A file that is no launcher is not.
bool isInstallersLauncher(const std::filesystem::path& path, std::string_view content);

// The text of the launcher file at `path`, which holds `content`, in which the programs and
// folders it names can be looked for: the desktop entry itself; a shell link's target,
// arguments, working folder and icon as the shell reads them, one a line (empty when it cannot
// be read as a link).
std::string launcherText(const std::filesystem::path& path, std::string_view content);

}  // namespace tocata::system
