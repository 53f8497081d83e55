// The places on Windows: the desktop and start menu of all users, where the installer's shell
// links go, and the installer's icon folder under ProgramData. Start-at-logon entries and URL
// schemes are registry values alone; there is no list of default applications.
#include "system/integration_places.h"

#include "core/text_util.h"
#include "system/icon_theme.h"
#include "system/windows/shell_link.h"
#include "system/windows/shell_support.h"

namespace tocata::system {

IntegrationPlaces integrationPlaces() {
  IntegrationPlaces places;
  // The system's own folders are their own bases: never made or removed by an installation.
  for (const auto& folder : {windows::knownFolder(FOLDERID_PublicDesktop), windows::knownFolder(FOLDERID_CommonPrograms)}) {
    if (!folder.empty()) places.launcherFolders.push_back({folder, folder});
  }
  const auto programData = windows::knownFolder(FOLDERID_ProgramData);
  const auto icon = themeIconFile(kPlatformIconName, 0);
  if (!programData.empty() && !icon.empty()) {
    // ProgramData\Tocata\Icons: the installer's own folders, made when missing and removed once
    // empty; ProgramData itself is never one.
    const auto own = icon.parent_path().parent_path();
    places.iconTheme = {own, programData};
    places.iconFolders.push_back(icon.parent_path());
    places.folderBases.push_back(own);
  }
  return places;
}

bool defaultApplicationsExist() { return false; }

bool storeKeysNest() { return true; }

bool isLauncherFileName(const std::filesystem::path& path) {
  return core::asciiLower(windows::pathText(path.extension())) == ".lnk";
}

// The mark is read from the link at `path` through the shell, the one reader of a link's
// description; `content` is what was read there a moment before.
bool isInstallersLauncher(const std::filesystem::path& path, std::string_view) {
  return windows::linkOwner(path) == windows::LinkOwner::installer;
}

std::string launcherText(const std::filesystem::path& path, std::string_view) {
  const auto link = windows::readLink(path);
  if (!link) return {};
  return windows::pathText(link->target) + "\n" + link->arguments + "\n" + windows::pathText(link->workingFolder) +
         "\n" + windows::pathText(link->icon) + "\n";
}

}  // namespace tocata::system
