/*
 * Records into the installation folder's manifest what an installation phase makes inside the
 * folder and changes outside it. ready() loads or makes the manifest lazily, only once the folder
 * exists, under the mutex every public method takes, and every recorded change is saved at once.
 * aboutToChange notes each outside entry before it is written, and beforeExternalStep and
 * afterExternalStep compare snapshots of the outside places around a step the recorder cannot
 * watch. afterStep and finish read the folder's entries again. The manifest's unfinished record
 * stays while a phase runs and only finish clears it, so a killed phase is recovered on the next
 * load.
 */
#include "app/manifest_recorder.h"

#include <system_error>

#include "app/content_digest.h"
#include "app/folder_entries.h"
#include "app/install_folder.h"
#include "app/unfinished_phase.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/file_read.h"
#include "system/integration_places.h"

namespace tocata::app {

namespace fs = std::filesystem;

namespace {

bool isFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

// folderExisted_ is read before ready() runs, so a manifest made here can note that this phase
// made the folder; ready() needs the lock because it fills the guarded state.
ManifestRecorder::ManifestRecorder(fs::path installDir, bool onlyIntoAManifest)
    : dir_(std::move(installDir)),
      places_(OutsidePlaces::current()),
      folderExisted_(isFolder(dir_)),
      onlyIntoAManifest_(onlyIntoAManifest) {
  {
    platform::MutexLock lock(mutex_);
    ready();
  }
}

std::string ManifestRecorder::problem() const {
  platform::MutexLock lock(mutex_);
  return problem_;
}

// False while the folder does not exist, or when onlyIntoAManifest_ is set and the folder has no
// manifest yet; once manifest_ is set, every later call returns true at once.
bool ManifestRecorder::ready() {
  if (manifest_) return true;
  if (!isFolder(dir_)) return false;
  auto manifest = readInstallManifest(dir_);
  if (!manifest && onlyIntoAManifest_) return false;
  if (!manifest) manifest = freshManifest(dir_, /*folderMade=*/!folderExisted_);
  if (!manifest) return false;
  manifest_ = std::move(manifest);
  // The claim of the folder notes in the downloads folder's marker whether it made the folder.
  manifest_->folderMade = manifest_->folderMade || installerMadeFolder(dir_);
  listed_ = isListedInstallation(manifest_->folder);
  others_ = otherInstallations(*manifest_);
  if (manifest_->unfinished) {
    // The last phase in this folder was killed: what it made is recorded now, and its record
    // of the state before it stays, since that state is still the one before this phase.
    recoverUnfinishedPhase(*manifest_, dir_, places_);
    manifest_->unfinished->externalStep = false;
    manifest_->unfinished->pointingBefore.clear();
    manifest_->unfinished->missingBefore.clear();
  } else {
    // The folder's entries as they are before this phase; recordFolderEntries compares against
    // them to find what the phase made. A folder made by this phase has none.
    manifest_->unfinished.emplace();
    if (folderExisted_) {
      manifest_->unfinished->folderBefore = folderEntries(dir_, /*withDigests=*/false, manifest_->entries);
    }
  }
  takeOverFromOthers();
  save();
  return true;
}

void ManifestRecorder::save() {
  std::string error;
  // Only the first failed write is kept and said, so a failing disk is reported once although
  // every change saves again.
  if (!writeInstallManifest(dir_, *manifest_, error) && problem_.empty()) {
    problem_ = error;
    core::sayProblem("the list of what the installation changes is not saved, so --uninstall cannot take it all away: " +
                     error);
  }
}

// Each folder, store key and shared file another listed installation recorded is added while it
// still exists; symlink_status checks a link itself rather than what it points to.
void ManifestRecorder::takeOverFromOthers() {
  std::error_code ec;
  for (const auto& other : others_) {
    for (const auto& folder : other.manifest.outsideFolders) {
      if (fs::is_directory(fs::symlink_status(folder, ec))) manifest_->outsideFolders.insert(folder);
    }
    for (const auto& key : other.manifest.storeKeys) {
      if (system::keyExists(key.first, key.second)) manifest_->storeKeys.insert(key);
    }
    for (const auto& file : other.manifest.sharedFiles) {
      if (fs::exists(fs::symlink_status(file, ec))) manifest_->sharedFiles.insert(file);
    }
  }
}

// Nothing is kept for an absent entry; an unreadable one, or one over kMaxKeptBytes, is marked as
// not kept. If the content's digest equals what another installation recorded as its own, that one
// changed it: earlierBy names it and beforeInstallations carries the oldest known state. Example:
// A changed X from S to a; B then finds a, matching A's ours, so B keeps S as beforeInstallations.
void ManifestRecorder::noteEarlier(const OutsideKey& key, const EntryNow& was, OutsideRecord& record) const {
  if (!was.present) return;
  if (!was.readable || was.content.size() > kMaxKeptBytes) {
    record.earlierKept = false;
    return;
  }
  record.earlier = was.content;
  const std::string digest = sha256Hex(was.content);
  for (const auto& other : others_) {
    const auto it = other.manifest.outside.find(key);
    if (it == other.manifest.outside.end() || it->second.ours != digest) continue;
    // Another installation's entry: what was there before that one changed it goes along.
    record.earlierBy = other.manifest.folder;
    const OutsideRecord& theirs = it->second;
    record.beforeInstallations = theirs.earlierBy.empty() ? theirs.earlier : theirs.beforeInstallations;
    return;
  }
}

// Walks up toward the root while each folder is missing and stops at the first that exists, so
// only folders the write will create are checked. Example: with /a present and /a/b/c missing, c
// and then b are checked, each kept only if places_ holds it.
void ManifestRecorder::recordMissingFolders(const fs::path& from) {
  std::error_code ec;
  for (fs::path folder = from; !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
    if (fs::exists(fs::symlink_status(folder, ec))) break;
    if (places_.holdsFolder(folder)) manifest_->outsideFolders.insert(folder);
  }
}

void ManifestRecorder::aboutToChange(const system::OutsideChange& change) {
  platform::MutexLock lock(mutex_);
  if (!ready()) return;  // no folder yet, so no manifest: the phase writes nothing outside before it has one
  const OutsideKey key = OutsideKey::of(change);
  std::error_code ec;
  switch (change.kind) {
    case OutsideKey::Kind::file:
      recordMissingFolders(change.file.parent_path());
      break;
    case OutsideKey::Kind::storeValue: {
      // The registry has no hive files: only the key is the installation's to record.
      const fs::path hive = system::hiveFile(change.hive);
      if (!hive.empty()) {
        recordMissingFolders(hive.parent_path());
        if (!fs::exists(fs::symlink_status(hive, ec))) manifest_->sharedFiles.insert(hive);
      }
      if (!system::keyExists(change.hive, change.key)) {
        manifest_->storeKeys.emplace(change.hive, key.key);
        // The registry makes the missing keys above it with it: they are the installation's too.
        for (auto cut = key.key.rfind('\\'); system::storeKeysNest() && cut != std::string::npos && cut > 0;
             cut = key.key.rfind('\\', cut - 1)) {
          const std::string above = key.key.substr(0, cut);
          if (system::keyExists(change.hive, above)) break;
          manifest_->storeKeys.emplace(change.hive, above);
        }
      }
      break;
    }
    case OutsideKey::Kind::defaultApplication: {
      const fs::path& list = places_.defaultsList;
      if (list.empty()) break;
      recordMissingFolders(list.parent_path());
      if (!fs::exists(fs::symlink_status(list, ec))) manifest_->sharedFiles.insert(list);
      break;
    }
  }
  // Only a key's first change notes what was there before; every change replaces ours with the
  // digest of the content written, or no digest when the change carries none.
  auto [it, first] = manifest_->outside.try_emplace(key);
  OutsideRecord& record = it->second;
  // What was there before this installation first changed the entry.
  if (first) noteEarlier(key, entryNow(key), record);
  record.ours = change.content ? std::optional<std::string>(sha256Hex(*change.content)) : std::nullopt;
  save();
}

void ManifestRecorder::listWhenNeeded(bool beforeExternalStep) {
  {
    platform::MutexLock lock(mutex_);
    // Before an external step the folder is always listed, otherwise only once something outside
    // is recorded. listed_ is set before the store write made outside the lock, so two calls do
    // not both list; afterwards a fresh read sets it, so a failed write leaves it false for a
    // later try.
    if (!ready() || listed_ || (!beforeExternalStep && manifest_->outside.empty())) return;
    listed_ = true;
  }
  listInstallation(dir_);
  platform::MutexLock lock(mutex_);
  if (manifest_) listed_ = isListedInstallation(manifest_->folder);
}

void ManifestRecorder::beforeExternalStep() {
  listWhenNeeded(true);
  platform::MutexLock lock(mutex_);
  // The snapshot is taken before ready(), so afterExternalStep has something to compare even if
  // the manifest appears only during the step.
  externalBefore_ = observeOutside(places_);
  if (!ready()) return;
  manifest_->unfinished->externalStep = true;
  manifest_->unfinished->pointingBefore.clear();
  // Kept in the saved manifest so that, if the step is killed, recovery knows which folders were
  // missing and which entries already pointed into the folder.
  manifest_->unfinished->missingBefore = externalBefore_->missingFolders;
  for (const auto& [key, entry] : externalBefore_->entries) {
    if (entry.present && entry.readable && entryPointsInto(key, entry, dir_)) {
      manifest_->unfinished->pointingBefore[key] = sha256Hex(entry.content);
    }
  }
  save();
}

// An entry whose presence, readability or content differs, or that appeared or vanished, is
// recorded through recordFound; folders missing before that now exist in watched places, and store
// keys and shared files new since, become the installation's.
void ManifestRecorder::afterExternalStep() {
  platform::MutexLock lock(mutex_);
  if (!externalBefore_) return;
  const OutsideSnapshot before = std::move(*externalBefore_);
  externalBefore_.reset();
  if (!ready()) return;
  const OutsideSnapshot after = observeOutside(places_);
  for (const auto& [key, now] : after.entries) {
    const auto was = before.entries.find(key);
    const bool same = was != before.entries.end() && was->second.present == now.present &&
                      was->second.readable == now.readable && was->second.content == now.content;
    if (!same) recordFound(key, was == before.entries.end() ? nullptr : &was->second, &now);
  }
  for (const auto& [key, was] : before.entries) {
    if (!after.entries.count(key)) recordFound(key, &was, nullptr);
  }
  for (const auto& folder : before.missingFolders) {
    if (!after.missingFolders.count(folder) && places_.holdsFolder(folder)) manifest_->outsideFolders.insert(folder);
  }
  for (const auto& key : after.storeKeys) {
    if (!before.storeKeys.count(key)) manifest_->storeKeys.insert(key);
  }
  for (const auto& file : after.sharedFiles) {
    if (!before.sharedFiles.count(file)) manifest_->sharedFiles.insert(file);
  }
  manifest_->unfinished->externalStep = false;
  manifest_->unfinished->pointingBefore.clear();
  manifest_->unfinished->missingBefore.clear();
  takeOverFromOthers();
  recordFolderEntries();
  save();
}

// ours is the digest of the content now, or no digest when the entry is absent or gone; what was
// before is noted only on the key's first record.
void ManifestRecorder::recordFound(const OutsideKey& key, const EntryNow* was, const EntryNow* now) {
  auto [it, first] = manifest_->outside.try_emplace(key);
  if (first && was != nullptr) noteEarlier(key, *was, it->second);
  it->second.ours = now != nullptr && now->present ? std::optional<std::string>(sha256Hex(now->content)) : std::nullopt;
}

void ManifestRecorder::recordFolderEntries() {
  // folderBefore is the folder when the phase began, not at the last step, so each call records
  // every entry the phase has made so far.
  const auto& before = manifest_->unfinished->folderBefore;
  // The installation's own files are read again: one it changed in place is still its own.
  const auto now = folderEntries(dir_, /*withDigests=*/false, manifest_->entries);
  for (const auto& [name, entry] : now) {
    const auto was = before.find(name);
    // New, or replaced or changed during this phase: the installation made it as it is now.
    if (was == before.end() || !sameEntry(was->second, entry)) manifest_->entries[name] = withDigest(dir_, name, entry);
  }
  for (auto it = manifest_->entries.begin(); it != manifest_->entries.end();) {
    // Gone since (an earlier run's entry this one removed): nothing left to take away.
    it = now.count(it->first) ? std::next(it) : manifest_->entries.erase(it);
  }
}

// Unlike finish, the unfinished record stays, so a phase killed after this step is still
// recovered.
void ManifestRecorder::afterStep() {
  listWhenNeeded(false);
  platform::MutexLock lock(mutex_);
  if (!ready()) return;
  recordFolderEntries();
  save();
}

void ManifestRecorder::finish() {
  listWhenNeeded(false);
  platform::MutexLock lock(mutex_);
  if (!ready()) return;
  recordFolderEntries();
  // Clearing unfinished marks the phase complete in the saved manifest; without it the next load
  // would recover this phase as a killed one.
  manifest_->unfinished.reset();
  save();
}

// Records only into a folder that already has a manifest; the destructor calls finish only while
// watched_ reports it is watching.
RecordedLaterChanges::RecordedLaterChanges(const fs::path& installDir)
    : recorder_(installDir, /*onlyIntoAManifest=*/true), watched_(recorder_, /*waitForOthers=*/false) {}

RecordedLaterChanges::~RecordedLaterChanges() {
  if (watched_.watching()) recorder_.finish();
}

}  // namespace tocata::app
