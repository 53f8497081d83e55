/*
 * Works out where an installation may write outside its folder and reads what those places hold
 * now. Paths are compared only after links are resolved. `current` collects the folders from
 * `system::integrationPlaces` and keeps a resolved copy of each one only when resolving leaves it
 * inside its base. `holdsFile` and `holdsFolder` test paths against those resolved lists.
 * `entryNow` reads one outside entry, `observeOutside` walks every place to build a snapshot for
 * before/after comparison, and `pointsInto` looks for a folder's path inside an entry's content.
 */
#include "app/outside_places.h"

#include <system_error>

#include "core/text_util.h"
#include "platform/file_path.h"
#include "platform/file_read.h"
#include "platform/xdg_dirs.h"
#include "system/integration_places.h"
#include "system/mime_apps.h"

namespace tocata::app {
namespace {

namespace fs = std::filesystem;

// The largest file an installation's entry can be (an icon is far smaller).
constexpr std::size_t kMaxEntryBytes = 16u << 20;

// The hives whose files `isSharedFile` treats as shared and whose keys and values `observeOutside`
// lists.
constexpr system::Hive kHives[] = {system::Hive::localMachine, system::Hive::currentUser, system::Hive::classesRoot};

// The path with every link on the way resolved (as far as the path exists); the path as given
// when even that fails.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // Resolves every link in the existing prefix of the path and keeps the rest as text; on error
  // only lexical normalization is done.
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) real = path.lexically_normal();
  // Drops a trailing separator, so "/a/b/" becomes "/a/b" and compares equal to the same folder
  // named without one; a bare root has no relative path and is kept.
  if (!real.has_filename() && real.has_relative_path()) real = real.parent_path();
  return real;
}

// The file's own name in its folder's resolved place: the file itself is not followed.
fs::path resolvedParent(const fs::path& path) { return resolved(path.parent_path()) / path.filename(); }

// Whether `path` is `root` or lies below it (whole components).
bool within(const fs::path& path, const fs::path& root) {
  // An empty root holds nothing. Components are compared whole, so "/a/bc" is not within "/a/b"
  // even though its text starts with it.
  if (root.empty()) return false;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// Plain equality with no resolving, so callers pass paths that are already resolved on both sides.
bool oneOf(const fs::path& path, const std::vector<fs::path>& folders) {
  for (const auto& folder : folders) {
    if (path == folder) return true;
  }
  return false;
}

// `folder` resolved, when that keeps it within `base` resolved; nothing otherwise.
std::optional<fs::path> realWithin(const fs::path& folder, const fs::path& base) {
  // A folder whose link leads out of its base gets nothing and is left out of every `real*` list.
  const fs::path real = resolved(folder);
  if (!within(real, resolved(base))) return std::nullopt;
  return real;
}

bool isLink(const fs::path& path) {
  std::error_code ec;
  return fs::is_symlink(fs::symlink_status(path, ec));
}

// The characters that can delimit a path in a launcher line or a store value.
bool boundary(char c) { return c == '"' || c == '\'' || c == ' ' || c == '=' || c == '\t' || c == '\n'; }

bool namesPath(std::string_view content, const std::string& folder) {
  // An empty folder or "/" would match almost any content, so neither ever counts.
  if (folder.empty() || folder == "/") return false;
  // Every occurrence is tried. With folder "/opt/game", "Exec=/opt/game/run" matches: '=' comes
  // before it and '/' after it. "/opt/games" does not match, because the 's' after it is no
  // boundary.
  for (std::size_t at = content.find(folder); at != std::string_view::npos; at = content.find(folder, at + 1)) {
    const std::size_t end = at + folder.size();
    const bool startsThere = at == 0 || boundary(content[at - 1]);
    const bool endsThere = end == content.size() || content[end] == '/' ||
                           content[end] == fs::path::preferred_separator || boundary(content[end]);
    if (startsThere && endsThere) return true;
  }
  return false;
}

}  // namespace

OutsidePlaces OutsidePlaces::current() {
  OutsidePlaces places;
  const system::IntegrationPlaces here = system::integrationPlaces();
  places.home = platform::homeDir();
  // `folders` is every watched folder unresolved: launcher folders, icon folders, the store root
  // when there is one, then the others.
  for (const auto& folder : here.launcherFolders) places.launcherFolders.push_back(folder.folder);
  places.iconTheme = here.iconTheme.folder;
  places.iconFolders = here.iconFolders;
  places.defaultsList = here.defaultsList;
  places.storeRoot = system::storeRoot();
  places.folderBases = here.folderBases;
  places.folders = places.launcherFolders;
  places.folders.insert(places.folders.end(), places.iconFolders.begin(), places.iconFolders.end());
  if (!places.storeRoot.empty()) places.folders.push_back(places.storeRoot);
  places.folders.insert(places.folders.end(), here.otherFolders.begin(), here.otherFolders.end());

  auto keep = [](std::vector<fs::path>& into, std::optional<fs::path> real) {
    if (real) into.push_back(*real);
  };
  for (const auto& folder : here.launcherFolders) keep(places.realLauncherFolders, realWithin(folder.folder, folder.base));
  // Icon folders are kept only when the theme itself stays inside its base, and each icon folder
  // must then stay inside the resolved theme.
  if (!places.iconTheme.empty() && realWithin(places.iconTheme, here.iconTheme.base)) {
    for (const auto& folder : places.iconFolders) keep(places.realIconFolders, realWithin(folder, places.iconTheme));
  }
  places.realFolders = places.realLauncherFolders;
  places.realFolders.insert(places.realFolders.end(), places.realIconFolders.begin(), places.realIconFolders.end());
  // The store root and the other folders are resolved but not checked against a base.
  if (!places.storeRoot.empty()) places.realFolders.push_back(resolved(places.storeRoot));
  for (const auto& folder : here.otherFolders) places.realFolders.push_back(resolved(folder));
  return places;
}

bool OutsidePlaces::isSharedFile(const fs::path& path) const {
  // Only the folders are resolved and the file's own name is not followed, so a link planted at
  // that name still compares by its own place.
  const fs::path real = resolvedParent(path);
  if (!defaultsList.empty() && real == resolvedParent(defaultsList)) return true;
  for (system::Hive hive : kHives) {
    const fs::path file = system::hiveFile(hive);
    if (!file.empty() && real == resolvedParent(file)) return true;
  }
  return false;
}

bool OutsidePlaces::holdsFile(const fs::path& path) const {
  if (!path.is_absolute() || !path.has_filename()) return false;
  // Shared files are accepted before the link test, and everything else that is itself a link is
  // refused.
  if (isSharedFile(path)) return true;
  if (isLink(path)) return false;
  const fs::path folder = resolved(path.parent_path());
  // Launcher folders take only launcher file names, while icon folders take a file of any name.
  if (system::isLauncherFileName(path) && oneOf(folder, realLauncherFolders)) return true;
  return oneOf(folder, realIconFolders);
}

bool OutsidePlaces::holdsFolder(const fs::path& path) const {
  if (!path.is_absolute()) return false;
  const fs::path real = resolved(path);
  // The root and the home folder are never an installation's, even when they lie on the way to a
  // place.
  if (real == real.root_path() || real == resolved(home)) return false;
  bool inBase = false;
  for (const auto& folder : folderBases) {
    const fs::path base = resolved(folder);
    inBase = inBase || (!base.empty() && within(real, base));
  }
  if (!inBase) return false;
  for (const auto& folder : realFolders) {
    // True when `real` is one of the resolved folders or an ancestor of one. For example,
    // ".local/share" holds ".local/share/applications", but ".local/share/other" holds no folder
    // and gets false.
    if (within(folder, real)) return true;
  }
  return false;
}

EntryNow entryNow(const OutsideKey& key) {
  EntryNow now;
  switch (key.kind) {
    case OutsideKey::Kind::file: {
      const auto read = platform::readRegularFile(key.file, kMaxEntryBytes, platform::FollowLinks::no);
      now.present = read.status != platform::ReadStatus::absent;
      // A link, a folder or an oversized file reads as present but unreadable. Absent counts as
      // readable, because there is nothing to misjudge.
      now.readable = read.status == platform::ReadStatus::ok || read.status == platform::ReadStatus::absent;
      now.content = read.bytes;
      break;
    }
    case OutsideKey::Kind::storeValue: {
      const auto data = system::readStoreValue(key.hive, key.key, key.name);
      now.present = data.has_value();
      now.content = data.value_or(std::string());
      break;
    }
    case OutsideKey::Kind::defaultApplication: {
      if (!system::defaultApplicationsExist()) break;  // nothing of the kind here
      const auto read = system::readMimeAppsList();
      if (read.status == platform::ReadStatus::absent) break;
      // An unreadable defaults list marks the entry present but unreadable, so its value is not
      // taken as known.
      if (read.status != platform::ReadStatus::ok) {
        now.present = true;
        now.readable = false;
        break;
      }
      const auto defaults = system::defaultApplications(read.bytes);
      if (const auto it = defaults.find(key.mimeType); it != defaults.end()) {
        now.present = true;
        now.content = it->second;
      }
      break;
    }
  }
  return now;
}

bool pointsInto(std::string_view content, const fs::path& folder) {
  const fs::path given = folder.lexically_normal();
  // The folder is tried both as named (with a trailing separator dropped) and resolved, so content
  // that names it through a link or by its real place matches either way.
  const fs::path asNamed = !given.has_filename() && given.has_relative_path() ? given.parent_path() : given;
  return namesPath(content, platform::pathToNarrow(asNamed)) ||
         namesPath(content, platform::pathToNarrow(resolved(folder)));
}

bool entryPointsInto(const OutsideKey& key, const EntryNow& entry, const fs::path& folder) {
  // Launcher files are judged by the text `system::launcherText` extracts, not by their raw bytes.
  if (key.kind == OutsideKey::Kind::file && system::isLauncherFileName(key.file)) {
    return pointsInto(system::launcherText(key.file, entry.content), folder);
  }
  return pointsInto(entry.content, folder);
}

OutsideSnapshot observeOutside(const OutsidePlaces& places) {
  OutsideSnapshot state;
  std::error_code ec;
  for (const auto& folder : places.folders) {
    // Records each missing folder up the chain until an existing one or the root. With "hicolor"
    // missing, ".../hicolor/48x48/apps" records apps, 48x48 and hicolor, then stops at icons.
    // `symlink_status` makes a dangling link count as existing.
    for (fs::path missing = folder; !missing.empty() && missing != missing.root_path();
         missing = missing.parent_path()) {
      if (fs::exists(fs::symlink_status(missing, ec))) break;
      state.missingFolders.insert(missing);
    }
  }
  auto addFile = [&](const fs::path& path) {
    if (!places.holdsFile(path)) return;  // a link, or through a link out of the places
    const OutsideKey key = OutsideKey::ofFile(path);
    state.entries[key] = entryNow(key);
  };
  for (const auto& folder : places.launcherFolders) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (system::isLauncherFileName(entry.path())) addFile(entry.path());
    }
    ec.clear();
  }
  for (const auto& folder : places.iconFolders) {
    for (const auto& entry : fs::directory_iterator(folder, ec)) addFile(entry.path());
    ec.clear();
  }
  for (system::Hive hive : kHives) {
    const fs::path file = system::hiveFile(hive);
    if (!file.empty() && fs::exists(fs::symlink_status(file, ec))) state.sharedFiles.insert(file);
    for (const auto& key : system::listStore(hive)) {
      // Keys are stored lower case, so the before and after snapshots compare them without regard
      // to case.
      state.storeKeys.emplace(hive, core::asciiLower(key.key));
      for (const auto& [name, data] : system::readStoreValues(hive, key.key)) {
        state.entries[OutsideKey::ofValue(hive, key.key, name)] = EntryNow{true, true, data};
      }
    }
  }
  if (!places.defaultsList.empty() && fs::exists(fs::symlink_status(places.defaultsList, ec))) {
    state.sharedFiles.insert(places.defaultsList);
  }
  // With no default-applications mechanism, or a list that is not read as ok, no default entries
  // go into the snapshot.
  if (!system::defaultApplicationsExist()) return state;
  const auto read = system::readMimeAppsList();
  if (read.status == platform::ReadStatus::ok) {
    for (const auto& [type, value] : system::defaultApplications(read.bytes)) {
      state.entries[OutsideKey::ofDefault(type)] = EntryNow{true, true, value};
    }
  }
  return state;
}

}  // namespace tocata::app
