/*
 * Records the top-level entries of an installation folder so that two observations can be
 * compared. Each entry holds its type, device and inode from the platform stamp, and a regular
 * file may also hold a SHA-256 digest. folderEntries reads one folder level, skips the installer's
 * own names and builds each record through folderEntryAt. withDigest adds a digest later, and
 * sameEntry compares two records.
 */
#include "app/folder_entries.h"

#include <system_error>

#include "app/content_digest.h"
#include "app/install_folder.h"
#include "platform/file_path.h"
#include "platform/file_stamp.h"

namespace tocata::app {

namespace fs = std::filesystem;

bool isInstallersOwnName(const std::string& name) {
  // writeFileBelow writes ".<name>.tmp-<pid>-<n>" beside the file and renames it into place.
  const std::string manifestTemp = "." + std::string(kManifestName) + ".tmp-";
  // rfind with position 0 only matches at the first character, so this is a prefix test for the
  // temporary manifest copies.
  return name == kManifestName || name == kStagingFolderName || name.rfind(manifestTemp, 0) == 0;
}

std::optional<FolderEntry> folderEntryAt(const fs::path& path, bool withDigest) {
  const auto stamp = platform::pathStamp(path);
  // Without a stamp there is no entry at all, rather than one with an empty identity.
  if (!stamp) return std::nullopt;
  std::error_code ec;
  const auto status = fs::symlink_status(path, ec);
  FolderEntry entry;
  entry.device = stamp->device;
  entry.inode = stamp->inode;
  // symlink_status does not follow links, so a link to a folder is recorded as a link. Any other
  // type keeps the type FolderEntry starts with.
  if (fs::is_symlink(status)) {
    entry.type = FolderEntry::Type::link;
  } else if (fs::is_directory(status)) {
    entry.type = FolderEntry::Type::folder;
  } else if (fs::is_regular_file(status)) {
    entry.type = FolderEntry::Type::file;
    // An unreadable file gets an empty digest, which sameEntry treats as having no digest.
    if (withDigest) entry.digest = fileSha256Hex(path).value_or(std::string());
  }
  return entry;
}

std::map<std::string, FolderEntry> folderEntries(const fs::path& folder, bool withDigests,
                                                 const std::map<std::string, FolderEntry>& digestsOf) {
  std::map<std::string, FolderEntry> entries;
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(folder, ec)) {
    const std::string name = platform::pathToNarrow(item.path().filename());
    if (isInstallersOwnName(name)) continue;
    // count is 0 or 1, so a name the installation already knows is hashed even when withDigests is
    // false.
    if (auto entry = folderEntryAt(item.path(), withDigests || digestsOf.count(name))) entries.emplace(name, *entry);
  }
  return entries;
}

FolderEntry withDigest(const fs::path& folder, const std::string& name, FolderEntry entry) {
  // Only a file without a digest is read; folders, links and files that already have a digest come
  // back unchanged.
  if (entry.type == FolderEntry::Type::file && entry.digest.empty()) {
    entry.digest = fileSha256Hex(folder / platform::narrowToPath(name)).value_or(std::string());
  }
  return entry;
}

bool sameEntry(const FolderEntry& a, const FolderEntry& b) {
  if (a.type != b.type || a.device != b.device || a.inode != b.inode) return false;
  // A missing digest does not disprove identity: an entry seen without hashing matches the same
  // inode seen later with a digest.
  return a.digest.empty() || b.digest.empty() || a.digest == b.digest;
}

}  // namespace tocata::app
