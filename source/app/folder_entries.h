#pragma once
// The top-level entries of an installation folder with what proves each one's identity: its
// type, device and inode, and a file's SHA-256.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/install_manifest.h"

namespace tocata::app {

// Whether a name in the installation folder is the installer's own: its manifest (and the
// half-written copies a killed write may leave), and its downloads folder.
bool isInstallersOwnName(const std::string& name);

// The entry at `path` itself (a link is not followed); nothing when there is none. The digest
// is computed for a file when `withDigest`; a file that cannot be read gets none.
std::optional<FolderEntry> folderEntryAt(const std::filesystem::path& path, bool withDigest);

// Every top-level entry of `folder` but the installer's own, by name. Files get their digest
// only when `withDigests`, or when `digestsOf` (the installation's own entries) names them: the
// user's files are never read.
std::map<std::string, FolderEntry> folderEntries(const std::filesystem::path& folder, bool withDigests,
                                                 const std::map<std::string, FolderEntry>& digestsOf = {});

// `entry` of `folder` with its digest, when it is a file that has none yet.
FolderEntry withDigest(const std::filesystem::path& folder, const std::string& name, FolderEntry entry);

// Whether two observations are the same entry: the same type, device and inode, and for files
// the same digest when both have one.
bool sameEntry(const FolderEntry& a, const FolderEntry& b);

}  // namespace tocata::app
