/*
 * For an install phase that was killed, adds to the manifest what that phase made but the manifest
 * does not list yet, and returns those names and keys. Top-level folder entries that are new or
 * changed since the phase's snapshot are recorded, with digests. Only when the phase ran the
 * external step are outside folders and outside entries checked.
 */
#include "app/unfinished_phase.h"

#include "app/content_digest.h"
#include "app/folder_entries.h"

namespace tocata::app {

RecoveredEntries recoverUnfinishedPhase(InstallManifest& manifest, const std::filesystem::path& installDir,
                                        const OutsidePlaces& places) {
  RecoveredEntries recovered;
  if (!manifest.unfinished) return recovered;
  const UnfinishedPhase& phase = *manifest.unfinished;
  for (const auto& [name, entry] : folderEntries(installDir, /*withDigests=*/false)) {
    if (manifest.entries.count(name)) continue;
    const auto before = phase.folderBefore.find(name);
    // An entry that was already there, unchanged, when the phase began is not the phase's.
    if (before != phase.folderBefore.end() && sameEntry(before->second, entry)) continue;
    manifest.entries[name] = withDigest(installDir, name, entry);
    recovered.folderEntries.insert(name);
  }
  if (!phase.externalStep) return recovered;
  const OutsideSnapshot now = observeOutside(places);
  for (const auto& folder : phase.missingBefore) {
    // A folder that was missing at the phase's start and exists now was made during the phase.
    if (!now.missingFolders.count(folder) && places.holdsFolder(folder)) manifest.outsideFolders.insert(folder);
  }
  for (const auto& [key, entry] : now.entries) {
    if (!entry.present || !entry.readable || manifest.outside.count(key)) continue;
    if (key.kind == OutsideKey::Kind::file && !places.holdsFile(key.file)) continue;
    if (!entryPointsInto(key, entry, installDir) && !entryPointsInto(key, entry, manifest.folder)) continue;
    const std::string digest = sha256Hex(entry.content);
    const auto before = phase.pointingBefore.find(key);
    // The same digest as at the phase's start means the entry already pointed there before, so it
    // is not the phase's.
    if (before != phase.pointingBefore.end() && before->second == digest) continue;
    OutsideRecord record;
    record.ours = digest;
    manifest.outside[key] = record;
    recovered.outside.insert(key);
  }
  return recovered;
}

}  // namespace tocata::app
