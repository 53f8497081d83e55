#pragma once
// The places an installation writes to outside its folder, for the current user's
// environment (the system says which: system/integration_places.h), and what is in them now.
//
// Places are compared after their links are resolved: a launcher folder or icon folder that
// is a link to somewhere else is the place it leads to, and a path that reaches outside the
// places through a link is not in them, whatever its text says.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/install_manifest.h"

namespace tocata::app {

struct OutsidePlaces {
  std::filesystem::path home;
  // Linux: desktop, menu, autostart, their ".desktop" files; Windows: the desktop and start menu
  // of all users, their ".lnk" files.
  std::vector<std::filesystem::path> launcherFolders;
  std::filesystem::path iconTheme;                 // the user's hicolor theme; ProgramData\Tocata
  std::vector<std::filesystem::path> iconFolders;  // its <size>x<size>/apps folders; its Icons folder
  std::filesystem::path storeRoot;                 // the store's files; empty for the registry
  std::filesystem::path defaultsList;              // mimeapps.list; empty where there is none
  std::vector<std::filesystem::path> folders;      // every folder a watched file sits in
  std::vector<std::filesystem::path> folderBases;  // the folders made folders may lie below

  // The same folders with their links resolved. A folder that a link leads out of the base it
  // belongs to (an icon folder out of the icon theme, the menu out of the data folder) is no
  // place at all: a link planted there never extends where an uninstall reaches.
  std::vector<std::filesystem::path> realLauncherFolders;
  std::vector<std::filesystem::path> realIconFolders;
  std::vector<std::filesystem::path> realFolders;

  static OutsidePlaces current();

  // Whether `path` is a file an installation may write: once the links of its folders are
  // resolved, a launcher file (".desktop", ".lnk") right in a launcher folder, a file right in one of the icon
  // folders, a store hive's file or the defaults list. The file itself must not be a link.
  bool holdsFile(const std::filesystem::path& path) const;
  // Whether `path` is a folder an installation may make on its way to those files: one of the
  // folders or a folder that holds one, below one of the folder bases (the home folder and the
  // XDG base folders; on Windows ProgramData\Tocata), never the home folder itself. Its links
  // are resolved too.
  bool holdsFolder(const std::filesystem::path& path) const;
  // Whether `path` is a store hive's file or the defaults list.
  bool isSharedFile(const std::filesystem::path& path) const;
};

// What an outside entry holds now: a file's bytes (a regular file of at most 16 MiB, a link
// at its name not followed), a store value's data, a default application's value. `present`
// false: nothing there. `readable` false: something is there that is none of these (a link,
// a folder, a file too large): it is never the installation's.
struct EntryNow {
  bool present = false;
  bool readable = true;
  std::string content;
};
EntryNow entryNow(const OutsideKey& key);

// Whether an entry's content names a path inside `folder` (as named, or with its links
// resolved): a launcher or autostart entry that runs a program there, a store value naming
// it.
bool pointsInto(std::string_view content, const std::filesystem::path& folder);
// The same for an outside entry as it is now: a launcher file by what it runs and where (a
// shell link's fields as the shell reads them), anything else by its content.
bool entryPointsInto(const OutsideKey& key, const EntryNow& entry, const std::filesystem::path& folder);

// The outside places as they are, for comparing before and after a step that may write
// anywhere in them (the platform's setup program).
struct OutsideSnapshot {
  std::map<OutsideKey, EntryNow> entries;  // launchers, autostart entries, icons, store values, defaults
  std::set<std::filesystem::path> missingFolders;  // watched folders (and folders on the way) that do not exist
  std::set<std::pair<system::Hive, std::string>> storeKeys;  // lower case
  std::set<std::filesystem::path> sharedFiles;      // hive files and the defaults list that exist
};
OutsideSnapshot observeOutside(const OutsidePlaces& places);

}  // namespace tocata::app
