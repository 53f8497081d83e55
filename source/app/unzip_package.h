#pragma once
// Unpacking a game package (a zip archive, ZIP64 included, read through its central directory)
// into its game folder.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tocata::app {

struct UnzipResult {
  bool ok = false;
  std::string error;            // the first problem, for logs and support tools
  std::uint64_t entries = 0;    // entries written
  std::uint64_t refused = 0;    // entries refused as unsafe or unreadable (see below)
  bool stopped = false;         // a stop request ended the unpacking (ok is then false)
};

// Extracts every entry of `archivePath` below `destDir` (created as needed), then renames
// destDir/fromName to destDir/toName when the former exists (the rename's outcome does not
// change the result). Entry names marked UTF-8 are taken as such; other names are taken as
// UTF-8 when they are valid UTF-8 and otherwise read in the "ANSI" code page: code page 936
// when the locale's character set is UTF-8 (or ASCII), else the locale's own. "\" in names
// counts as a folder separator. Names on disk are UTF-8.
//
// Nothing lands outside destDir: an entry with an absolute name or a ".." component, one that
// would be written through a symbolic link, a symbolic link whose target is absolute or leads
// out of destDir (read from the link's own folder), and a hard link to a name outside are
// refused. So are entries that are not files, folders or links (devices, sockets), encrypted
// entries, entries libarchive cannot read (an unknown compression method), files that do not
// declare their size and entries whose header draws a warning. A refused entry is skipped, the
// others are still written, and the result is a failure.
//
// The sizes the entries declare bound the unpacking: their sum must fit the free space of
// destDir's disk before anything is written, and a file whose data is longer or shorter than it
// declares fails. Any problem reading or writing data (a bad checksum, a full disk) stops the
// unpacking with a failure, removes the file being written and leaves fromName unrenamed.
//
// `onProgress`, when set, gets 95 + 5 x (archive position / archiveSize) as each entry ends,
// only when that whole percentage changes; archiveSize 0 means the file's own size.
//
// Once `stop` (when given) is set, the unpacking ends before the next entry or data block as a
// failure does (the file being written is removed, fromName is left unrenamed), with `stopped`.
UnzipResult unzipPackage(const std::filesystem::path& archivePath, const std::filesystem::path& destDir,
                         std::string_view fromName, std::string_view toName, std::uint64_t archiveSize,
                         const std::function<void(int)>& onProgress, const std::atomic<bool>* stop = nullptr);

}  // namespace tocata::app
