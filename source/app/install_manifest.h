#pragma once
// What an installation added outside its folder, so an uninstall can take exactly that away.
//
// The installation's steps (the setup program's included) write into a few places of the
// user's: the desktop and the application menu (launchers), the autostart folder, the hicolor
// icon theme, the store standing in for the registry, and the list of default applications.
// The state of those places is observed before the installation phase and again after it; what
// is new is the installation's. A file that was there before (a launcher of the same name the
// user made, say) is never counted, and a default application the installation changed is
// given back on uninstall. The manifest lives in the installation folder as ".tocata-manifest"
// and grows with every installation into that folder.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "system/registry_store.h"

namespace tocata::app {

inline constexpr const char* kManifestName = ".tocata-manifest";

struct InstallManifest {
  // Files the installation added (launchers, menu entries, autostart entries, icons): removed.
  std::set<std::filesystem::path> files;
  // Shared files it made (a hive of the store, the list of default applications): removed
  // once nothing else is left in them.
  std::set<std::filesystem::path> sharedFiles;
  // Folders it made for them: removed when empty.
  std::set<std::filesystem::path> folders;
  // Store values and keys it added.
  std::set<std::tuple<system::Hive, std::string, std::string>> storeValues;  // hive, key, value name
  std::set<std::pair<system::Hive, std::string>> storeKeys;
  // Default applications it set: MIME type -> {its value, the value before ("" for none)}.
  std::map<std::string, std::pair<std::string, std::string>> defaults;

  bool empty() const {
    return files.empty() && sharedFiles.empty() && folders.empty() && storeValues.empty() && storeKeys.empty() &&
           defaults.empty();
  }
};

// Where an installation writes outside its folder, for the current user's environment (read
// once: the desktop folder comes from a file).
struct OutsidePlaces {
  std::filesystem::path home;
  std::vector<std::filesystem::path> launcherFolders;  // desktop, menu, autostart: their ".desktop" files
  std::filesystem::path iconTheme;                     // the user's hicolor theme
  std::vector<std::filesystem::path> folders;          // every folder a watched file sits in
  std::filesystem::path defaultsList;                  // mimeapps.list

  static OutsidePlaces current();
  // Whether a path lies in these places (a launcher, an autostart entry, an icon, a store file,
  // the default applications list, or a folder on the way to one): an uninstall touches nothing
  // else, whatever a manifest says.
  bool watches(const std::filesystem::path& path) const;
};

// The places an installation writes to outside its folder, as they are now.
struct OutsideState {
  std::set<std::filesystem::path> files;           // the files in the watched folders
  std::set<std::filesystem::path> missingFolders;  // watched folders (and their parents) that do not exist
  std::set<std::tuple<system::Hive, std::string, std::string>> storeValues;
  std::set<std::pair<system::Hive, std::string>> storeKeys;
  std::map<std::string, std::string> defaults;  // the default applications
};

OutsideState observeOutside(const OutsidePlaces& places = OutsidePlaces::current());

// What `after` holds that `before` did not.
InstallManifest addedBetween(const OutsideState& before, const OutsideState& after);

// The manifest's text: one entry per line, fields separated by tabs, tabs, line ends and
// backslashes within a field escaped.
std::string manifestText(const std::filesystem::path& installDir, const InstallManifest& manifest);
// Nothing when the text is not a manifest; lines of kinds it does not know are skipped.
std::optional<InstallManifest> parseManifest(std::string_view text);

// The manifest in `installDir`, read without following a link; nothing when there is no
// readable manifest there.
std::optional<InstallManifest> readInstallManifest(const std::filesystem::path& installDir);

// Adds `added` to the manifest in `installDir` (made when missing), written below the folder
// without following links. False with the reason in `error` when it cannot be written.
bool recordInstallManifest(const std::filesystem::path& installDir, const InstallManifest& added, std::string& error);

}  // namespace tocata::app
