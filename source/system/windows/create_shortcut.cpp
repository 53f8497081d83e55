// Shell links (.lnk) on Windows: on the desktop shared by all users and in the start menu of
// all users, written through the shell's link object (IShellLinkW saved by IPersistFile).
#include "system/create_shortcut.h"

#include <windows.h>
// After windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include "core/text_util.h"
#include "system/icon_theme.h"
#include "system/outside_writes.h"
#include "system/recycle_file.h"
#include "system/windows/shell_link.h"
#include "system/windows/shell_support.h"

namespace tocata::system {
namespace {

using windows::pathText;

bool usableFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool hasLnkSuffix(const std::string& name) {
  if (name.size() < 4) return false;
  return core::asciiLower(std::string_view(name).substr(name.size() - 4)) == ".lnk";
}

bool isFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_directory(path, ec);
}

// The folder without "." or ".." parts and without a trailing separator.
std::filesystem::path normalFolder(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

// Writes the installer's link at `path` unless something else is there.
bool writeOwnLink(const std::filesystem::path& path, const windows::LinkContent& content, std::string& error) {
  switch (windows::linkOwner(path)) {
    case windows::LinkOwner::none:
    case windows::LinkOwner::installer: break;
    case windows::LinkOwner::other:
      error = "a file the installer did not write is there: " + pathText(path);
      return false;
  }
  return windows::writeLink(path, content, error);
}

}  // namespace

std::string describeLauncherPlaces(const LauncherPlaces& places) {
  std::string text = "launcher \"" + places.name + "\": ";
  if (places.refused) {
    return text + "not written: a launcher needs a program, a name without \\ / : * ? \" < > | or control " +
           "characters, and the desktop or an existing folder to go to";
  }
  if (!places.menuEntry.empty()) {
    text += "in the start menu (" + pathText(places.menuEntry) + ")";
  } else {
    text += "not in the start menu (" + places.menuError + ")";
  }
  if (!places.desktopEntry.empty()) {
    text += "; on the desktop (" + pathText(places.desktopEntry) + ")";
  } else if (places.noDesktopFolder) {
    text += "; not on the desktop: there is no desktop folder";
    if (!places.desktopFolder.empty()) text += " (" + pathText(places.desktopFolder) + ")";
  } else {
    text += "; not on the desktop (" + places.desktopError + ")";
  }
  return text;
}

std::string launcherName(const std::filesystem::path& linkPath) {
  std::string name = pathText(linkPath.filename());
  if (hasLnkSuffix(name)) name.resize(name.size() - 4);
  return name;
}

// The link's own name: a shell link's file name is what the user sees, so no prefix is added
// (the installer's links are told apart by their mark, see shell_link.h).
std::filesystem::path launcherPath(const std::filesystem::path& linkPath) {
  return linkPath.parent_path() / windows::pathOf(launcherName(linkPath) + ".lnk");
}

// The start menu of all users, beside the desktop of all users.
std::filesystem::path menuEntryPath(const std::filesystem::path& linkPath) {
  const auto programs = windows::knownFolder(FOLDERID_CommonPrograms);
  if (programs.empty()) return {};
  return programs / launcherPath(linkPath).filename();
}

LauncherPlaces createShortcut(const std::filesystem::path& target, const std::filesystem::path& linkPath,
                              const std::string& description, const std::vector<std::string>& arguments,
                              std::string_view iconName) {
  LauncherPlaces places;
  const auto path = launcherPath(linkPath);
  places.name = launcherName(linkPath);
  places.icon = std::string(iconName);
  places.desktopFolder = linkPath.parent_path();
  const bool onDesktop = normalFolder(places.desktopFolder) == normalFolder(allUsersDesktop());
  if (target.empty() || linkPath.empty() || !usableFileName(places.name) ||
      (!onDesktop && !isFolder(places.desktopFolder))) {
    places.refused = true;
    return places;
  }

  windows::LinkContent content;
  content.target = target;
  content.arguments = arguments;
  content.description = description;
  content.workingFolder = target.parent_path();
  // A theme icon is an .ico file beside the others (icon_theme.h); without one the shell shows
  // the program's own icon.
  if (!iconName.empty()) {
    std::error_code ec;
    const auto icon = themeIconFile(iconName, 0);
    if (!icon.empty() && std::filesystem::is_regular_file(icon, ec)) content.icon = icon;
  }

  if (!isFolder(places.desktopFolder)) {
    places.noDesktopFolder = true;
  } else if (writeOwnLink(path, content, places.desktopError)) {
    places.desktopEntry = path;
  }

  const auto menu = menuEntryPath(linkPath);
  std::error_code ec;
  if (menu.empty()) {
    places.menuError = "the system names no start menu folder";
  } else if (std::filesystem::create_directories(menu.parent_path(), ec); ec) {
    places.menuError = "cannot make the folder " + pathText(menu.parent_path()) + ": " + ec.message();
  } else if (writeOwnLink(menu, content, places.menuError)) {
    places.menuEntry = menu;
  }
  return places;
}

void removeLauncher(const std::filesystem::path& linkPath) {
  // Either may be absent (never written, or removed by the user), and one that cannot go only
  // leaves a link the user can delete; neither stops the installation. A link there that the
  // installer did not write stays.
  const auto desktop = launcherPath(linkPath);
  if (windows::linkOwner(desktop) == windows::LinkOwner::installer) {
    announceOutsideChange(OutsideChange::fileRemoval(desktop));
    recycleFile(desktop);
  }
  const auto menu = menuEntryPath(linkPath);
  if (!menu.empty() && windows::linkOwner(menu) == windows::LinkOwner::installer) {
    announceOutsideChange(OutsideChange::fileRemoval(menu));
    std::error_code ec;
    std::filesystem::remove(menu, ec);
  }
}

// The desktop all users share, as the Uninstall record and the Run values are the machine's.
std::filesystem::path allUsersDesktop() { return windows::knownFolder(FOLDERID_PublicDesktop); }

}  // namespace tocata::system
