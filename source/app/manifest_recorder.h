#pragma once
// Keeps an installation folder's manifest while its installation phase runs. It is written
// before the first step that changes anything outside the folder and extended before every
// change the installer itself makes there (it hears of each through system/outside_writes.h)
// and after every step, so an install killed at any moment can be uninstalled: what the
// manifest does not list yet, its record of the state before the phase still shows.
//
// Each entry is recorded with what was there before; an entry another listed installation
// made is recorded as that installation's, and the outside folders, store keys and shared
// files another installation made are taken over, so either installation can be uninstalled
// first without breaking the other.
#include <filesystem>
#include <optional>
#include <vector>

#include "app/install_manifest.h"
#include "app/installation_index.h"
#include "app/outside_places.h"
#include "platform/thread_annotations.h"
#include "system/outside_writes.h"

namespace tocata::app {

class ManifestRecorder : public system::OutsideChangeObserver {
 public:
  // Starts recording for `installDir` (nothing is written while the folder does not exist).
  // With `onlyIntoAManifest`, nothing is recorded unless the folder already holds its manifest.
  explicit ManifestRecorder(std::filesystem::path installDir, bool onlyIntoAManifest = false);

  // Around the platform's setup program, which may write anywhere in the outside places: what
  // it changed there is found by comparing them before and after.
  void beforeExternalStep();
  void afterExternalStep();
  // After every other step: the folder's new top-level entries are recorded.
  void afterStep();
  // The phase is over: the record of the state before it goes.
  void finish();

  void aboutToChange(const system::OutsideChange& change) override;

  // Why the manifest could not be written, when it could not; empty otherwise.
  std::string problem() const;

 private:
  // The manifest, loaded or begun when the folder exists; false while it does not.
  bool ready() REQUIRES(mutex_);
  void save() REQUIRES(mutex_);
  void recordFolderEntries() REQUIRES(mutex_);
  // Records an entry the setup program changed: what was there (nothing: absent) and what is now.
  void recordFound(const OutsideKey& key, const EntryNow* was, const EntryNow* now) REQUIRES(mutex_);
  void recordMissingFolders(const std::filesystem::path& from) REQUIRES(mutex_);
  void takeOverFromOthers() REQUIRES(mutex_);
  // Lists the installation in the store once it records anything outside, or before a step
  // that may (not under mutex_: the store write is announced and recorded like any other).
  void listWhenNeeded(bool beforeExternalStep) EXCLUDES(mutex_);
  // Records what was at `key` before this installation first changed it, and whose it was.
  void noteEarlier(const OutsideKey& key, const EntryNow& was, OutsideRecord& record) const REQUIRES(mutex_);

  const std::filesystem::path dir_;
  const OutsidePlaces places_;
  // The folder existed when the phase began (else the phase made it: everything in it is the
  // phase's).
  const bool folderExisted_;
  const bool onlyIntoAManifest_;
  mutable platform::Mutex mutex_;
  std::optional<InstallManifest> manifest_ GUARDED_BY(mutex_);
  std::vector<ListedInstallation> others_ GUARDED_BY(mutex_);
  bool listed_ GUARDED_BY(mutex_) = false;
  std::optional<OutsideSnapshot> externalBefore_ GUARDED_BY(mutex_);
  std::string problem_ GUARDED_BY(mutex_);
};

// What the window writes outside once an installation is done (a launcher, a start-at-login
// entry the page asks for): while alive, those changes go into the manifest of `installDir`,
// when it holds one, so an uninstall takes them away as well. While an installation phase
// records, that one hears them instead.
class RecordedLaterChanges {
 public:
  explicit RecordedLaterChanges(const std::filesystem::path& installDir);
  ~RecordedLaterChanges();
  RecordedLaterChanges(const RecordedLaterChanges&) = delete;
  RecordedLaterChanges& operator=(const RecordedLaterChanges&) = delete;

 private:
  ManifestRecorder recorder_;
  system::WatchedOutsideChanges watched_;
};

}  // namespace tocata::app
