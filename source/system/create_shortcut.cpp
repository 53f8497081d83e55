#include "system/create_shortcut.h"

#include <system_error>

#include "core/text_util.h"
#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"
#include "system/launcher_trust.h"
#include "system/program_command.h"
#include "platform/file_path.h"

namespace tocata::system {
namespace {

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

// A folder the desktop's launcher may go to: one that exists. The home folder itself is how
// user-dirs.dirs says "no desktop", and a launcher dropped among the user's dotfiles helps nobody.
bool isDesktopFolder(const std::filesystem::path& folder) {
  if (!isFolder(folder)) return false;
  std::error_code ec;
  const auto home = platform::homeDir();
  return home.empty() || !std::filesystem::equivalent(folder, home, ec);
}

// The folder without "." or ".." parts and without a trailing "/".
std::filesystem::path normalFolder(const std::filesystem::path& folder) {
  auto normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

std::string describeLauncherPlaces(const LauncherPlaces& places) {
  std::string text = "launcher \"" + places.name + "\": ";
  if (places.refused) {
    return text + "not written: a launcher needs a program, a name without \\ / : * ? \" < > | or control " +
           "characters, and the desktop or an existing folder to go to";
  }
  if (!places.menuEntry.empty()) {
    text += "in the application menu (" + platform::pathToNarrow(places.menuEntry) + ")";
  } else {
    text += "not in the application menu (" + places.menuError + ")";
  }
  if (!places.desktopEntry.empty()) {
    text += "; on the desktop (" + platform::pathToNarrow(places.desktopEntry) + ")";
  } else if (places.noDesktopFolder) {
    text += "; not on the desktop: there is no desktop folder";
    if (!places.desktopFolder.empty()) text += " (" + platform::pathToNarrow(places.desktopFolder) + ")";
  } else {
    text += "; not on the desktop (" + places.desktopError + ")";
  }
  return text;
}

std::string launcherName(const std::filesystem::path& linkPath) {
  std::string name = platform::pathToNarrow(linkPath.filename());
  if (hasLnkSuffix(name)) name.resize(name.size() - 4);
  return name;
}

std::filesystem::path launcherPath(const std::filesystem::path& linkPath) {
  return linkPath.parent_path() / (std::string(kLauncherFilePrefix) + launcherName(linkPath) + ".desktop");
}

std::filesystem::path menuEntryPath(const std::filesystem::path& linkPath) {
  const auto data = platform::dataHome();
  if (data.empty()) return {};
  return data / "applications" / launcherPath(linkPath).filename();
}

LauncherPlaces createShortcut(const std::filesystem::path& target, const std::filesystem::path& linkPath,
                              const std::string& description, const std::vector<std::string>& arguments,
                              std::string_view iconName) {
  LauncherPlaces places;
  const auto path = launcherPath(linkPath);
  places.name = launcherName(linkPath);
  places.icon = std::string(iconName);
  places.desktopFolder = linkPath.parent_path();
  // Only the user's desktop may be missing: a link into another folder that is not there (or a
  // name whose "/" made a folder of its first part) is refused like a name with a bad character.
  const bool onDesktop = normalFolder(places.desktopFolder) == normalFolder(allUsersDesktop());
  if (target.empty() || linkPath.empty() || !usableFileName(places.name) ||
      (!onDesktop && !isFolder(places.desktopFolder))) {
    places.refused = true;
    return places;
  }

  DesktopEntry entry;
  entry.name = places.name;
  entry.comment = description;
  entry.exec = programCommand(target, arguments);
  entry.icon = places.icon;

  if (!isDesktopFolder(places.desktopFolder)) {
    places.noDesktopFolder = true;
  } else if (writeInstallerEntry(path, entry, EntryRole::launcher, true, places.desktopError)) {
    places.desktopEntry = path;
    // Without the mark the launcher still opens after the user allows it; nothing to report.
    places.trusted = markLauncherTrusted(path) == TrustMark::marked;
  }

  const auto menu = menuEntryPath(linkPath);
  if (menu.empty()) {
    places.menuError = "there is no data folder (no home folder) for the application menu";
  } else if (writeInstallerEntry(menu, entry, EntryRole::launcher, false, places.menuError)) {
    places.menuEntry = menu;
  }
  return places;
}

void removeLauncher(const std::filesystem::path& linkPath) {
  // Either may be absent (never written, or removed by the user), and one that cannot go only
  // leaves a launcher the user can delete; neither stops the installation. A file there that
  // the installer did not write stays.
  removeInstallerEntry(launcherPath(linkPath), EntryRole::launcher, /*toTrash=*/true);
  const auto menu = menuEntryPath(linkPath);
  if (!menu.empty()) removeInstallerEntry(menu, EntryRole::launcher, /*toTrash=*/false);
}

std::filesystem::path allUsersDesktop() { return platform::desktopDir(); }

}  // namespace tocata::system
