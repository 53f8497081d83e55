/*
 * Lists the user's installation folders in the current user's store and reads that list back: each
 * value's name comes from a digest of the folder's path and its data is the path. Other
 * installations are found by reading each listed folder's manifest, so only absolute paths that
 * still hold a readable manifest count.
 */
#include "app/installation_index.h"

#include "app/content_digest.h"
#include "system/registry_store.h"
#include "platform/file_path.h"

namespace tocata::app {

// The name is the first 32 characters of sha256Hex of the narrow path, so one path always maps to
// one value name.
std::string installationValueName(const std::filesystem::path& folder) {
  return sha256Hex(platform::pathToNarrow(folder)).substr(0, 32);
}

// A value under the same name whose data differs from the path does not count as listed.
bool isListedInstallation(const std::filesystem::path& folder) {
  return system::readStoreValue(system::Hive::currentUser, kInstallationsKey, installationValueName(folder)) ==
         platform::pathToNarrow(folder);
}

bool listInstallation(const std::filesystem::path& folder) {
  return system::writeStoreValue(system::Hive::currentUser, kInstallationsKey, installationValueName(folder),
                                 platform::pathToNarrow(folder));
}

std::vector<ListedInstallation> otherInstallations(const InstallManifest& self) {
  std::vector<ListedInstallation> others;
  for (const auto& [name, data] : system::readStoreValues(system::Hive::currentUser, kInstallationsKey)) {
    const std::filesystem::path folder(data);
    if (!folder.is_absolute()) continue;
    auto manifest = readInstallManifest(folder);
    if (!manifest) continue;  // uninstalled, moved or damaged: it uses nothing any more
    // The same folder is known by device and inode, not by path, so a second path to this folder
    // is never taken for another installation.
    if (manifest->folderDevice == self.folderDevice && manifest->folderInode == self.folderInode) continue;
    others.push_back({folder, std::move(*manifest)});
  }
  return others;
}

}  // namespace tocata::app
