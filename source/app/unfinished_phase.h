#pragma once
// An installation phase that never ended (the install was killed): what it made that its
// manifest does not list yet. Its manifest holds what was there when the phase began, so
// whatever has appeared since in the installation folder is the phase's, and while the
// platform's setup program ran, so is every launcher, autostart entry or store value that has
// come to point into the installation folder since.
#include <filesystem>
#include <set>
#include <string>

#include "app/install_manifest.h"
#include "app/outside_places.h"

namespace tocata::app {

struct RecoveredEntries {
  std::set<std::string> folderEntries;  // names of top-level entries
  std::set<OutsideKey> outside;
};

// Adds what the unfinished phase of `manifest` made to its lists (entries made, outside
// entries made) and says which they were; nothing when the manifest has no unfinished phase.
// The unfinished phase itself stays in the manifest.
RecoveredEntries recoverUnfinishedPhase(InstallManifest& manifest, const std::filesystem::path& installDir,
                                        const OutsidePlaces& places);

}  // namespace tocata::app
