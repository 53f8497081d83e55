// The places on Linux: the freedesktop folders of the user's home.
#include "system/integration_places.h"

#include "platform/xdg_dirs.h"
#include "system/desktop_entry.h"
#include "system/icon_theme.h"
#include "system/mime_apps.h"
#include "system/registry_store.h"

namespace tocata::system {

IntegrationPlaces integrationPlaces() {
  IntegrationPlaces places;
  const auto data = platform::dataHome();
  const auto config = platform::configHome();
  if (const auto desktop = platform::desktopDir(); !desktop.empty()) places.launcherFolders.push_back({desktop, desktop});
  if (!data.empty()) {
    places.launcherFolders.push_back({data / "applications", data});
    places.iconTheme = {data / "icons" / "hicolor", data};
    for (unsigned size : kThemeIconSizes) {
      places.iconFolders.push_back(places.iconTheme.folder / (std::to_string(size) + "x" + std::to_string(size)) /
                                   "apps");
    }
  }
  if (!config.empty()) {
    places.launcherFolders.push_back({config / "autostart", config});
    places.defaultsList = mimeAppsListPath();
    places.otherFolders.push_back(config);
  }
  places.folderBases = {platform::homeDir(), data, config, storeRoot()};
  return places;
}

bool defaultApplicationsExist() { return true; }

bool storeKeysNest() { return false; }

bool isLauncherFileName(const std::filesystem::path& path) { return path.extension() == ".desktop"; }

bool isInstallersLauncher(const std::filesystem::path&, std::string_view content) {
  for (auto role : {EntryRole::launcher, EntryRole::autostart, EntryRole::schemeHandler}) {
    if (isInstallerEntryText(content, role)) return true;
  }
  return false;
}

std::string launcherText(const std::filesystem::path&, std::string_view content) { return std::string(content); }

}  // namespace tocata::system
