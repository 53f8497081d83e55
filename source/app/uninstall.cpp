#include "app/uninstall.h"

#include <algorithm>
#include <system_error>

#include "app/install_manifest.h"
#include "platform/file_lock.h"
#include "system/mime_apps.h"
#include "system/recycle_file.h"
#include "system/registry_store.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

// A file the installation added: a regular file or a link (the link itself goes, never what
// it points at).
void removeFile(const OutsidePlaces& places, const fs::path& path, UninstallResult& result) {
  if (!places.watches(path)) {
    result.problems.push_back("left " + quoted(path) + ": the installation never writes there");
    return;
  }
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  if (status.type() == fs::file_type::not_found) return;  // already gone: nothing to do
  if (!fs::is_regular_file(status) && !fs::is_symlink(status)) {
    result.problems.push_back("left " + quoted(path) + ": it is no longer a file");
    return;
  }
  if (!fs::remove(path, ec) && ec) {
    result.problems.push_back("cannot remove " + quoted(path) + ": " + ec.message());
    return;
  }
  result.removed.push_back("removed " + path.string());
}

void removeStoreEntries(const InstallManifest& manifest, UninstallResult& result) {
  for (const auto& [hive, key, name] : manifest.storeValues) {
    const std::string what = std::string(system::hiveName(hive)) + "\\" + key +
                             (name.empty() ? std::string(" (its default value)") : " \"" + name + "\"");
    if (system::deleteStoreValue(hive, key, name)) {
      result.removed.push_back("removed the store value " + what);
    } else {
      result.problems.push_back("cannot remove the store value " + what);
    }
  }
  // Deepest keys first: "a\b" before "a".
  std::vector<std::pair<system::Hive, std::string>> keys(manifest.storeKeys.begin(), manifest.storeKeys.end());
  std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
  for (const auto& [hive, key] : keys) {
    // A key that holds values somebody else added stays, with them.
    system::deleteEmptyStoreKey(hive, key);
  }
}

// The store's files and the default applications list: the installation made them, and they
// go when nothing is left in them.
void removeSharedFiles(const OutsidePlaces& places, const InstallManifest& manifest, UninstallResult& result) {
  for (const auto& file : manifest.sharedFiles) {
    if (!places.watches(file)) {
      result.problems.push_back("left " + quoted(file) + ": the installation never writes there");
      continue;
    }
    bool empty = false;
    if (const auto hive = system::hiveOfFile(file)) {
      empty = system::deleteEmptyHiveFile(*hive);
    } else if (file == places.defaultsList) {
      const auto read = system::readMimeAppsList();
      std::error_code ec;
      empty = read.status == platform::ReadStatus::ok && system::holdsNoDefaults(read.bytes) && fs::remove(file, ec);
    }
    if (empty) result.removed.push_back("removed " + file.string());
  }
}

void removeFolders(const OutsidePlaces& places, const InstallManifest& manifest, UninstallResult& result) {
  std::vector<fs::path> folders(manifest.folders.begin(), manifest.folders.end());
  // Deepest first, so a parent is empty when its turn comes.
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return a.string().size() > b.string().size(); });
  for (const auto& folder : folders) {
    if (!places.watches(folder)) continue;
    std::error_code ec;
    const auto status = fs::symlink_status(folder, ec);
    if (!fs::is_directory(status) || !fs::is_empty(folder, ec) || ec) continue;  // in use by something else
    if (fs::remove(folder, ec)) result.removed.push_back("removed the empty folder " + folder.string());
  }
}

}  // namespace

UninstallResult uninstall(const fs::path& installDir, bool purge) {
  UninstallResult result;
  std::error_code ec;
  const auto status = fs::symlink_status(installDir, ec);
  if (fs::is_symlink(status)) {
    result.error = quoted(installDir) + " is a link; name the installation folder itself";
    return result;
  }
  if (!fs::is_directory(status)) {
    result.error = quoted(installDir) + " is not a folder";
    return result;
  }
  platform::FolderLock lock;
  std::string lockError;
  if (lock.tryLock(installDir, lockError) == platform::FolderLock::Result::busy) {
    result.status = UninstallResult::Status::busy;
    result.error = "an installation is running in " + quoted(installDir) + "; wait for it to end";
    return result;
  }
  // A file system without locks: the uninstall goes on, as an installation does there.
  const auto manifest = readInstallManifest(installDir);
  if (!manifest) {
    result.error = quoted(installDir) + " holds no installation made by this installer (no readable " +
                   std::string(kManifestName) + "); nothing is removed";
    return result;
  }
  const OutsidePlaces places = OutsidePlaces::current();

  // The default applications first, while the handler they name still exists.
  for (const auto& [type, values] : manifest->defaults) {
    std::string error;
    if (system::restoreDefaultApplication(type, values.first, values.second, error)) {
      result.removed.push_back(values.second.empty() ? "removed the default application for " + type
                                                     : "gave " + type + " back to " + values.second);
    } else {
      result.problems.push_back("the default application for " + type + " stays: " + error);
    }
  }
  for (const auto& file : manifest->files) removeFile(places, file, result);
  removeStoreEntries(*manifest, result);
  removeSharedFiles(places, *manifest, result);
  removeFolders(places, *manifest, result);

  if (purge) {
    fs::remove_all(installDir, ec);
    if (ec) {
      result.problems.push_back("cannot delete " + quoted(installDir) + ": " + ec.message());
    } else {
      result.removed.push_back("deleted " + installDir.string());
    }
  } else if (std::string why; system::recycleFile(installDir, why) != 0) {
    result.problems.push_back("cannot move " + quoted(installDir) + " to the trash: " + why + " (--purge deletes it)");
  } else {
    result.trashed = true;
    result.removed.push_back("moved " + installDir.string() + " to the trash");
  }
  result.status = result.problems.empty() ? UninstallResult::Status::done : UninstallResult::Status::incomplete;
  return result;
}

}  // namespace tocata::app
