#pragma once
// Application icons in the user's part of the "hicolor" icon theme, the theme every desktop
// falls back to, so a launcher's Icon= names its icon and the desktop picks the size it shows.
#include <filesystem>
#include <string>
#include <string_view>

namespace tocata::system {

// The sizes the theme's index lists for application icons. Desktops look for an icon only in
// the folders the index lists, so a picture in a folder of another size is never found.
inline constexpr unsigned kThemeIconSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// The size a picture is installed at: its own when it is square and a listed size; else the
// largest listed size its longer side reaches (16 for smaller pictures).
unsigned themeIconSize(unsigned width, unsigned height);

// $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps/<name>.png; empty without a data folder.
std::filesystem::path themeIconFile(std::string_view name, unsigned size);

// A name fit to be an icon name and a file name: 1 to 128 ASCII letters, digits, "-", "_" and
// ".", not starting with ".".
bool isThemeIconName(std::string_view name);

// The installer's icons all start with this prefix, so they never take the place of another
// program's icon of the same name; installThemeIcon refuses other names.
inline constexpr std::string_view kThemeIconPrefix = "tocata-";

struct ThemeIcon {
  std::string name;            // what Icon= says; empty when nothing was installed
  std::filesystem::path file;  // the installed picture
  unsigned size = 0;           // its size folder
  std::string error;           // why nothing was installed
};

// Installs a PNG picture as the user's application icon `name`: unchanged when it is square and
// of a listed size, else scaled to fit the size themeIconSize gives. The same icon at any other
// listed size is removed, so an earlier picture cannot stand in for the new one, and the theme
// folder's time is renewed, which tells running desktops to look again. Nothing is installed
// when the name is not an icon name starting with kThemeIconPrefix, the bytes are not a whole
// picture (see decodePng), there is no data folder or the file cannot be written. Each write
// and removal is announced first (system/outside_writes.h).
ThemeIcon installThemeIcon(std::string_view name, std::string_view png);

// The same for a downloaded picture file, read only when it is a regular file (a link is not
// followed) of at most 16 MiB.
ThemeIcon installThemeIconFromFile(std::string_view name, const std::filesystem::path& pngFile);

// The platform's icon: the picture the installer's window shows, built into the program.
inline constexpr std::string_view kPlatformIconName = "tocata-platform";
std::string_view platformIconPng();
ThemeIcon installPlatformIcon();

}  // namespace tocata::system
