#pragma once
// What an installation made and changed, so an uninstall takes away exactly that and nothing
// else. It lives in the installation folder as ".tocata-manifest" and grows with every
// installation into that folder.
//
// Inside the folder it lists the top-level entries the installation made, each with what
// proves it is still that entry (device and inode, and a file's SHA-256), and whether the
// installation made the folder itself. Outside it lists every entry the installation wrote or
// removed (launchers, autostart entries, scheme handlers, icons, store values, default
// applications) with the digest of what it left there and what was there before (and, when
// that was another installation's, which one), plus the folders, store keys and shared files
// (a hive's file, mimeapps.list) that the installation made or took over from an installation
// that made them. While an installation phase runs, the manifest also holds what was there
// before it, so an install killed at any moment can still be taken away.
//
// The manifest names its folder by device and inode as well as by path: a manifest copied
// into another folder is not that folder's, and a damaged or incomplete one is no manifest.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "system/outside_writes.h"
#include "system/registry_store.h"

namespace tocata::app {

inline constexpr const char* kManifestName = ".tocata-manifest";

// One entry outside the installation folder.
struct OutsideKey {
  using Kind = system::OutsideChange::Kind;
  Kind kind = Kind::file;
  std::filesystem::path file;                      // file
  system::Hive hive = system::Hive::currentUser;  // storeValue
  std::string key;                                 // storeValue, lower case (store names ignore case)
  std::string name;                                // storeValue, lower case
  std::string mimeType;                            // defaultApplication

  static OutsideKey of(const system::OutsideChange& change);
  static OutsideKey ofFile(std::filesystem::path path);
  static OutsideKey ofValue(system::Hive hive, std::string_view key, std::string_view name);
  static OutsideKey ofDefault(std::string mimeType);
  // For messages: the file, "HKEY_...\key "name"", or "the default application for TYPE".
  std::string describe() const;
  bool operator<(const OutsideKey& other) const;
  bool operator==(const OutsideKey& other) const;
};

// What an installation did to one outside entry.
struct OutsideRecord {
  // The SHA-256 of what it left there (a file's bytes, a value's data, a default's value);
  // nothing when it removed the entry.
  std::optional<std::string> ours;
  // What was there before it first changed the entry: nothing when the entry was absent.
  std::optional<std::string> earlier;
  // False when something was there but too large to keep (a file over kMaxKeptBytes): it can
  // then not be put back.
  bool earlierKept = true;
  // The installation whose entry that earlier content was; empty for none (the user's own, or
  // another program's).
  std::filesystem::path earlierBy;
  // When that was an installation's: what was there before any installation changed the entry
  // (as that installation's record says), given back once none of them is left; nothing when
  // it was absent.
  std::optional<std::string> beforeInstallations;

  bool madeIt() const { return !earlier.has_value() && earlierKept; }
};

// Earlier content larger than this is not kept in the manifest.
inline constexpr std::size_t kMaxKeptBytes = 1u << 20;

// One top-level entry of the installation folder, as the installation made it.
struct FolderEntry {
  enum class Type : char { file = 'f', folder = 'd', link = 'l', other = 'o' };
  Type type = Type::other;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string digest;  // a file's SHA-256; empty for the other types
  bool operator==(const FolderEntry&) const = default;
};

// What was there when an installation phase began; kept until the phase ends.
struct UnfinishedPhase {
  std::map<std::string, FolderEntry> folderBefore;  // the folder's top-level entries (digests left out)
  // While the setup program runs (it may write anywhere): the outside entries that pointed
  // into the installation folder before it started, with the SHA-256 of their content, and the
  // outside folders that did not exist.
  bool externalStep = false;
  std::map<OutsideKey, std::string> pointingBefore;
  std::set<std::filesystem::path> missingBefore;
};

struct InstallManifest {
  std::filesystem::path folder;  // the installation folder, as it was named
  std::uint64_t folderDevice = 0;
  std::uint64_t folderInode = 0;
  bool folderMade = false;  // the installation made the folder itself

  std::map<std::string, FolderEntry> entries;     // top-level entries it made, by name
  std::map<OutsideKey, OutsideRecord> outside;    // outside entries it wrote or removed
  std::set<std::filesystem::path> outsideFolders;  // outside folders made by an installation
  std::set<std::pair<system::Hive, std::string>> storeKeys;  // store keys (lower case) made by one
  std::set<std::filesystem::path> sharedFiles;     // a hive's file, mimeapps.list, made by one
  std::optional<UnfinishedPhase> unfinished;

  // Whether it lists nothing that is still to be taken away.
  bool listsNothing() const;
};

// The manifest's text: a first line naming the format, one entry a line with tab-separated
// fields (tabs, line ends and backslashes in a field escaped, content as hexadecimal), and a
// last line "end".
std::string manifestText(const InstallManifest& manifest);

// Nothing, with the reason in `problem`, when the text is not a whole manifest: another
// first line, no "end" line, a line of an unknown kind or with a field that is not what it
// must be (a relative or unnormal path, an entry name with "/", a digest that is not 64 hex
// digits, a default application's value with a control character).
std::optional<InstallManifest> parseManifest(std::string_view text, std::string* problem = nullptr);

// The manifest in `installDir`: a regular file (a link there is not followed), whole, naming
// this very folder (its device and inode). Nothing otherwise, with the reason in `problem`.
std::optional<InstallManifest> readInstallManifest(const std::filesystem::path& installDir,
                                                   std::string* problem = nullptr);

// Writes the manifest into `installDir` whole or not at all, without following links.
bool writeInstallManifest(const std::filesystem::path& installDir, const InstallManifest& manifest, std::string& error);

// A new manifest for `installDir` as it is now (its device and inode), listing nothing.
std::optional<InstallManifest> freshManifest(const std::filesystem::path& installDir, bool folderMade);

}  // namespace tocata::app
