#include "app/uninstall.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "app/content_digest.h"
#include "app/folder_entries.h"
#include "app/folder_refusal.h"
#include "app/install_folder.h"
#include "app/install_manifest.h"
#include "app/installation_index.h"
#include "app/outside_places.h"
#include "app/unfinished_phase.h"
#include "platform/file_atomic.h"
#include "platform/file_lock.h"
#include "platform/file_path.h"
#include "system/icon_theme.h"
#include "system/integration_places.h"
#include "system/mime_apps.h"
#include "system/recycle_file.h"
#include "system/registry_store.h"
#include "system/run_value.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "\"" + platform::pathToNarrow(path) + "\""; }

// Whether every application a default names is one of the installer's ("tocata-...").
bool namesOnlyInstallersHandlers(const std::string& value) {
  bool any = false;
  std::size_t start = 0;
  while (start <= value.size()) {
    const std::size_t end = std::min(value.find(';', start), value.size());
    const std::string id = value.substr(start, end - start);
    if (!id.empty()) {
      if (id.rfind("tocata-", 0) != 0) return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

class Uninstaller {
 public:
  Uninstaller(fs::path dir, InstallManifest manifest, bool purge, UninstallResult& result)
      : dir_(std::move(dir)),
        manifest_(std::move(manifest)),
        purge_(purge),
        result_(result),
        places_(OutsidePlaces::current()),
        others_(otherInstallations(manifest_)) {}

  void run() {
    keysNamingFolder_ = keysNamingFolder();
    // An install that was killed: what its phase made since the manifest last listed it.
    const RecoveredEntries recovered = recoverUnfinishedPhase(manifest_, dir_, places_);
    unconfirmed_ = recovered.folderEntries;
    manifest_.unfinished.reset();

    // The default applications first, while the handler they name is still there.
    outsideOf(OutsideKey::Kind::defaultApplication);
    outsideOf(OutsideKey::Kind::file);
    outsideOf(OutsideKey::Kind::storeValue);
    storeKeys();
    sharedFiles();
    outsideFolders();
    folder();
    finish();
  }

 private:
  // The listed installation that lists `key` with `digest` as what it left there.
  const ListedInstallation* otherListing(const OutsideKey& key, const std::optional<std::string>& digest) const {
    if (!digest) return nullptr;
    for (const auto& other : others_) {
      const auto it = other.manifest.outside.find(key);
      if (it != other.manifest.outside.end() && it->second.ours == digest) return &other;
    }
    return nullptr;
  }

  // What goes back in the entry's place: what was there before, when that was an installation's
  // that is still there and lists it as its own; else what was there before any installation
  // changed it, when that was a value or default the user or another program had (never a
  // file: the installer only ever replaces a file it wrote). Nothing: the entry goes.
  std::optional<std::string> toGiveBack(const OutsideKey& key, const OutsideRecord& record) const {
    const bool mayBeUsers = key.kind != OutsideKey::Kind::file;
    if (record.earlierBy.empty()) return mayBeUsers ? record.earlier : std::nullopt;
    for (const auto& other : others_) {
      if (other.manifest.folder != record.earlierBy || !record.earlier) continue;
      const auto it = other.manifest.outside.find(key);
      if (it != other.manifest.outside.end() && it->second.ours == sha256Hex(*record.earlier)) return record.earlier;
    }
    return mayBeUsers ? record.beforeInstallations : std::nullopt;
  }

  bool namesThisFolder(const std::string& content) const {
    return pointsInto(content, dir_) || pointsInto(content, manifest_.folder);
  }

  // Whether the installation could have written this entry, whatever its manifest says: a file
  // in the places installations write to (links resolved) that is a launcher carrying the
  // installer's mark (a desktop entry's key, a shell link's description), an icon under the
  // installer's prefix, or a file that names the installation folder (the setup program's; a
  // shell link by its target, arguments and folders); a store value that names the
  // installation folder or whose key (or a key below it) holds one that does; a default
  // application naming only the installer's handlers.
  bool itsKind(const OutsideKey& key, const EntryNow& now) const {
    switch (key.kind) {
      case OutsideKey::Kind::file: {
        if (!places_.holdsFile(key.file) || places_.isSharedFile(key.file)) return false;
        if (!now.present) return true;  // nothing there to protect
        if (!now.readable) return false;
        if (entryPointsInto(key, now, dir_) || entryPointsInto(key, now, manifest_.folder)) return true;
        if (system::isLauncherFileName(key.file)) return system::isInstallersLauncher(key.file, now.content);
        return platform::pathToNarrow(key.file.filename()).rfind(system::kThemeIconPrefix, 0) == 0;
      }
      case OutsideKey::Kind::storeValue:
        return !now.present || namesThisFolder(now.content) || keysNamingFolder_.count({key.hive, key.key}) != 0;
      case OutsideKey::Kind::defaultApplication: return !now.present || namesOnlyInstallersHandlers(now.content);
    }
    return false;
  }

  // The store keys that hold a value naming the installation folder, and the key right above
  // each: the values in them are the installation's kind (a scheme's description above its
  // icon, an editor's time beside its path). Not the start-at-logon keys: every program keeps
  // its own value there side by side (in the registry, the whole system's), so a value of the
  // installation's there makes neither its neighbours nor the key above it (CurrentVersion) the
  // installation's.
  std::set<std::pair<system::Hive, std::string>> keysNamingFolder() const {
    std::set<std::pair<system::Hive, std::string>> keys;
    std::set<std::pair<system::Hive, std::string>> runKeys;
    for (auto run : {system::RunKey::editor, system::RunKey::platform}) {
      runKeys.emplace(system::Hive::localMachine, OutsideKey::ofValue(system::Hive::localMachine, system::runKeyPath(run), "").key);
    }
    for (system::Hive hive : {system::Hive::localMachine, system::Hive::currentUser, system::Hive::classesRoot}) {
      for (const auto& key : system::listStore(hive)) {
        bool names = false;
        for (const auto& [name, data] : system::readStoreValues(hive, key.key)) names = names || namesThisFolder(data);
        if (!names) continue;
        const std::string lower = OutsideKey::ofValue(hive, key.key, "").key;
        if (runKeys.count({hive, lower})) continue;
        keys.emplace(hive, lower);
        if (const auto cut = lower.rfind('\\'); cut != std::string::npos) keys.emplace(hive, lower.substr(0, cut));
      }
    }
    return keys;
  }

  bool remove(const OutsideKey& key, const EntryNow& now, std::string& error) {
    switch (key.kind) {
      case OutsideKey::Kind::file: {
        std::error_code ec;
        if (fs::remove(key.file, ec) || !ec) return true;
        error = ec.message();
        return false;
      }
      case OutsideKey::Kind::storeValue:
        if (system::deleteStoreValue(key.hive, key.key, key.name)) return true;
        error = "the store cannot be written";
        return false;
      case OutsideKey::Kind::defaultApplication:
        return system::restoreDefaultApplication(key.mimeType, now.content, "", error);
    }
    return false;
  }

  bool giveBack(const OutsideKey& key, const EntryNow& now, const std::string& earlier, std::string& error) {
    switch (key.kind) {
      case OutsideKey::Kind::file: {
        std::error_code ec;
        const auto mode = now.present ? fs::status(key.file, ec).permissions() : fs::perms::owner_read;
        return platform::writeFileAtomically(key.file, earlier, error,
                                             static_cast<unsigned>(mode & fs::perms::mask) | 0600u);
      }
      case OutsideKey::Kind::storeValue:
        if (system::writeStoreValue(key.hive, key.key, key.name, earlier)) return true;
        error = "the store cannot be written";
        return false;
      case OutsideKey::Kind::defaultApplication:
        if (!now.present) return true;  // the line is gone: someone chose no default since
        return system::restoreDefaultApplication(key.mimeType, now.content, earlier, error);
    }
    return false;
  }

  // One outside entry; true when the manifest need not list it any more.
  bool outsideEntry(const OutsideKey& key, const OutsideRecord& record) {
    const EntryNow now = entryNow(key);
    const std::string what = key.describe();
    const std::optional<std::string> digest =
        now.present && now.readable ? std::optional<std::string>(sha256Hex(now.content)) : std::nullopt;
    // Another installation lists it as it is now: it is that one's (too), and stays.
    if (const auto* other = otherListing(key, digest)) {
      result_.details.push_back("left " + what + " to the installation in " + platform::pathToNarrow(other->folder));
      return true;
    }
    if (!itsKind(key, now)) {
      result_.problems.push_back("left " + what + ": the installation never writes such an entry");
      return false;
    }
    const bool asLeft = now.present ? (now.readable && digest == record.ours) : !record.ours.has_value();
    if (!asLeft) {
      if (!now.present) return true;  // taken away since: nothing to do
      result_.problems.push_back("left " + what + ": it was changed after the installation wrote it");
      return false;
    }
    std::string error;
    if (const auto earlier = toGiveBack(key, record)) {
      if (now.present && digest == sha256Hex(*earlier)) return true;  // already as it was
      if (!giveBack(key, now, *earlier, error)) {
        result_.problems.push_back("cannot give " + what + " back as it was: " + error);
        return false;
      }
      result_.removed.push_back("gave " + what + " back as it was before the installation");
      return true;
    }
    if (!now.present) return true;  // the installation removed it, and nobody needs it back
    if (!remove(key, now, error)) {
      result_.problems.push_back("cannot remove " + what + ": " + error);
      return false;
    }
    result_.removed.push_back("removed " + what);
    return true;
  }

  void outsideOf(OutsideKey::Kind kind) {
    for (auto it = manifest_.outside.begin(); it != manifest_.outside.end();) {
      if (it->first.kind != kind) {
        ++it;
        continue;
      }
      it = outsideEntry(it->first, it->second) ? manifest_.outside.erase(it) : std::next(it);
    }
  }

  template <typename T>
  bool listedByOther(const T& entry, std::set<T> InstallManifest::*list) const {
    for (const auto& other : others_) {
      if ((other.manifest.*list).count(entry)) return true;
    }
    return false;
  }

  void storeKeys() {
    // Deepest keys first: "a\b" before "a".
    std::vector<std::pair<system::Hive, std::string>> keys(manifest_.storeKeys.begin(), manifest_.storeKeys.end());
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.second.size() > b.second.size(); });
    for (const auto& key : keys) {
      manifest_.storeKeys.erase(key);
      if (listedByOther(key, &InstallManifest::storeKeys) || !system::keyExists(key.first, key.second)) continue;
      // A key that holds values somebody else added stays, with them.
      if (system::deleteEmptyStoreKey(key.first, key.second) && !system::keyExists(key.first, key.second)) {
        result_.removed.push_back("removed the store key " + std::string(system::hiveName(key.first)) + "\\" +
                                  key.second);
      }
    }
  }

  void sharedFiles() {
    for (const auto& file : std::set<fs::path>(manifest_.sharedFiles)) {
      manifest_.sharedFiles.erase(file);
      if (!places_.isSharedFile(file) || listedByOther(file, &InstallManifest::sharedFiles)) continue;
      std::error_code ec;
      if (!fs::exists(fs::symlink_status(file, ec))) continue;
      bool gone = false;
      if (const auto hive = system::hiveOfFile(file)) {
        gone = system::deleteEmptyHiveFile(*hive);
      } else if (file == places_.defaultsList) {
        // Only a list that holds no default any more, read as every reader reads it.
        const auto read = system::readMimeAppsList();
        gone = read.status == platform::ReadStatus::ok && system::holdsNoDefaults(read.bytes) && fs::remove(file, ec);
      }
      if (gone) result_.removed.push_back("removed " + platform::pathToNarrow(file));
    }
  }

  void outsideFolders() {
    std::vector<fs::path> folders(manifest_.outsideFolders.begin(), manifest_.outsideFolders.end());
    // Deepest first, so a parent is empty when its turn comes.
    std::sort(folders.begin(), folders.end(),
              [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const auto& folder : folders) {
      manifest_.outsideFolders.erase(folder);
      if (!places_.holdsFolder(folder) || listedByOther(folder, &InstallManifest::outsideFolders)) continue;
      std::error_code ec;
      if (!fs::is_directory(fs::symlink_status(folder, ec)) || !fs::is_empty(folder, ec) || ec) continue;  // in use
      if (fs::remove(folder, ec)) result_.removed.push_back("removed the empty folder " + platform::pathToNarrow(folder));
    }
  }

  // Takes one entry of the folder away; false when it stays.
  bool take(const fs::path& path, bool mayDelete) {
    if (purge_ && mayDelete) {
      std::error_code ec;
      fs::remove_all(path, ec);
      if (ec) {
        result_.problems.push_back("cannot delete " + quoted(path) + ": " + ec.message());
        return false;
      }
      result_.removed.push_back("deleted " + platform::pathToNarrow(path));
      return true;
    }
    if (std::string why; system::recycleFile(path, why) != 0) {
      result_.problems.push_back("cannot move " + quoted(path) + " to the trash: " + why +
                                 (mayDelete ? " (--purge deletes what the installation made instead)" : ""));
      return false;
    }
    result_.trashed = true;
    result_.removed.push_back("moved " + platform::pathToNarrow(path) + " to the trash");
    return true;
  }

  bool isInstallersStagingFolder() const {
    const fs::path staging = dir_ / kStagingFolderName;
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(staging, ec)) &&
           fs::is_regular_file(fs::symlink_status(staging / kStagingMarker, ec));
  }

  void folder() {
    const auto now = folderEntries(dir_, /*withDigests=*/false, manifest_.entries);
    std::vector<std::string> ours;
    for (auto it = manifest_.entries.begin(); it != manifest_.entries.end();) {
      const auto there = now.find(it->first);
      if (there == now.end()) {
        it = manifest_.entries.erase(it);  // gone already
      } else if (!sameEntry(it->second, there->second) ||
                 (there->second.type == FolderEntry::Type::file && there->second.digest != it->second.digest)) {
        result_.problems.push_back("left " + quoted(dir_ / platform::narrowToPath(it->first)) +
                                   ": it was replaced or changed after the installation made it");
        ++it;
      } else {
        ours.push_back(it->first);
        ++it;
      }
    }
    for (const auto& [name, entry] : now) {
      if (!manifest_.entries.count(name)) result_.leftAlone.push_back(name);
    }
    std::error_code ec;
    const bool staging = isInstallersStagingFolder();
    const bool strays = fs::exists(fs::symlink_status(dir_ / kStagingFolderName, ec)) && !staging;
    if (strays) result_.leftAlone.push_back(kStagingFolderName);

    // Everything in the folder is the installation's and the installation made the folder:
    // it goes to the trash whole, as one entry the user can restore.
    if (!purge_ && manifest_.folderMade && result_.leftAlone.empty() && !strays &&
        ours.size() == manifest_.entries.size() && unconfirmed_.empty() && outsideDone()) {
      if (take(dir_, /*mayDelete=*/true)) {
        manifest_.entries.clear();
        result_.folderRemoved = true;
        return;
      }
      result_.problems.pop_back();  // said again below, entry by entry
    }
    for (const auto& name : ours) {
      if (take(dir_ / platform::narrowToPath(name), /*mayDelete=*/!unconfirmed_.count(name))) manifest_.entries.erase(name);
    }
    // The downloads folder is the installer's own: while it cannot go, the manifest stays too,
    // so the same command can take it later.
    if (staging && !take(dir_ / kStagingFolderName, /*mayDelete=*/true)) stagingLeft_ = true;
    for (const auto& entry : fs::directory_iterator(dir_, ec)) {
      // Half-written copies of the manifest that a killed write left.
      const std::string name = platform::pathToNarrow(entry.path().filename());
      if (name != kManifestName && isInstallersOwnName(name) && name != kStagingFolderName) {
        std::error_code removed;
        fs::remove(entry.path(), removed);
      }
    }
  }

  bool outsideDone() const {
    return manifest_.outside.empty() && manifest_.outsideFolders.empty() && manifest_.storeKeys.empty() &&
           manifest_.sharedFiles.empty();
  }

  void finish() {
    if (result_.folderRemoved) return;
    std::error_code ec;
    if (!manifest_.listsNothing() || stagingLeft_) {
      std::string error;
      if (!writeInstallManifest(dir_, manifest_, error)) {
        result_.problems.push_back("cannot keep the list of what is left in " + quoted(dir_ / kManifestName) + ": " +
                                   error);
      }
      return;
    }
    fs::remove(dir_ / kManifestName, ec);
    if (ec) {
      result_.problems.push_back("cannot remove " + quoted(dir_ / kManifestName) + ": " + ec.message());
      return;
    }
    if (manifest_.folderMade && fs::is_empty(dir_, ec) && !ec && fs::remove(dir_, ec)) {
      result_.folderRemoved = true;
      result_.removed.push_back("removed the empty folder " + platform::pathToNarrow(dir_));
    }
  }

  const fs::path dir_;
  InstallManifest manifest_;
  const bool purge_;
  UninstallResult& result_;
  const OutsidePlaces places_;
  const std::vector<ListedInstallation> others_;
  std::set<std::string> unconfirmed_;  // entries of a killed phase: to the trash only
  bool stagingLeft_ = false;
  std::set<std::pair<system::Hive, std::string>> keysNamingFolder_;  // lower case
};

}  // namespace

UninstallResult uninstall(const fs::path& installDir, bool purge) {
  UninstallResult result;
  if (auto problem = protectedFolderProblem(installDir)) {
    result.error = *problem + "; no installation can be there, so nothing is removed";
    return result;
  }
  std::error_code ec;
  const auto status = fs::symlink_status(installDir, ec);
  if (fs::is_symlink(status)) {
    result.error = quoted(installDir) + " is a link; name the installation folder itself";
    return result;
  }
  if (status.type() == fs::file_type::not_found) {
    result.error = "there is no folder " + quoted(installDir) + ", so no installation is there to remove";
    return result;
  }
  if (ec) {
    result.error = "cannot look at " + quoted(installDir) + ": " + ec.message() + "; nothing is removed";
    return result;
  }
  if (!fs::is_directory(status)) {
    result.error = quoted(installDir) + " is a file, not a folder; name the installation folder";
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
  std::string why;
  auto manifest = readInstallManifest(installDir, &why);
  if (!manifest) {
    result.error = quoted(installDir) + " holds no installation made by this installer (" + why + "); nothing is removed";
    return result;
  }
  Uninstaller(installDir, std::move(*manifest), purge, result).run();
  result.status = result.problems.empty() ? UninstallResult::Status::done : UninstallResult::Status::incomplete;
  return result;
}

}  // namespace tocata::app
