/*
 * Decides whether a folder may become an installation folder. protectedFolderProblem resolves
 * links and refuses the root, anything in the trash, and any folder that equals or holds one of
 * the session's folders. installFolderProblem adds two refusals: a folder nested in another
 * installation, and an existing folder with entries that are not the installer's.
 * isInstallerFolder recognises an installation by its manifest or by a staging folder holding the
 * marker. Each check returns a message naming the folder, or nothing.
 */
#include "app/folder_refusal.h"

#include <system_error>
#include <utility>
#include <vector>

#include "app/install_folder.h"
#include "app/install_manifest.h"
#include "platform/xdg_dirs.h"
#include "platform/file_path.h"

namespace tocata::app {
namespace fs = std::filesystem;
namespace {

// The path with every existing link resolved; the path as given when even that fails.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  // weakly_canonical resolves the longest existing prefix and appends the rest lexically, so a
  // folder not yet made still compares correctly with existing ones.
  fs::path real = fs::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : real;
}

// Whether `path` is `root` or lies below it (whole components).
bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  // Compares whole components, so "/gamesx" is not within "/games" although it starts with the
  // same text.
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  // Running out of root components means every one matched; equal paths count as within.
  return true;
}

}  // namespace

std::optional<std::string> protectedFolderProblem(const fs::path& folder) {
  const fs::path real = resolved(folder);
  // A bare root such as "/" equals its own root_path.
  if (real == real.root_path()) return "the installation folder may not be the root folder " + platform::pathToNarrow(real);
  const fs::path trash = platform::dataHome().empty() ? fs::path() : platform::dataHome() / "Trash";
  // The trash is resolved too, so a link into it is caught, and any folder below it is refused,
  // not only the trash itself.
  if (!trash.empty() && within(real, resolved(trash))) {
    return platform::pathToNarrow(real) + " is in the trash";
  }
  const std::pair<fs::path, const char*> places[] = {
      {platform::homeDir(), "the home folder"},
      {platform::dataHome(), "the data folder (XDG_DATA_HOME)"},
      {platform::configHome(), "the settings folder (XDG_CONFIG_HOME)"},
      {platform::cacheHome(), "the cache folder (XDG_CACHE_HOME)"},
      {platform::stateHome(), "the state folder (XDG_STATE_HOME)"},
      {platform::runtimeDir(), "the runtime folder (XDG_RUNTIME_DIR)"},
      {platform::desktopDir(), "the desktop folder"},
      {trash, "the trash"},
  };
  for (const auto& [place, name] : places) {
    // Places the platform reports as empty are skipped.
    if (place.empty()) continue;
    const fs::path realPlace = resolved(place);
    if (realPlace == real) return platform::pathToNarrow(real) + " is " + name + "; an installation needs a folder of its own";
    // The arguments are in this order on purpose: this refuses a folder that holds a place, such
    // as "/home" when the home folder is "/home/user". A folder inside the home folder passes.
    if (within(realPlace, real)) {
      return platform::pathToNarrow(real) + " holds " + name + "; an installation needs a folder of its own";
    }
  }
  return std::nullopt;
}

bool isInstallerFolder(const fs::path& folder) {
  std::error_code ec;
  // Either a manifest that readInstallManifest returns counts, or a staging folder that is a real
  // directory (not a link) holding the marker as a regular file; a staging folder without the
  // marker does not count.
  return readInstallManifest(folder).has_value() ||
         (fs::is_directory(fs::symlink_status(folder / kStagingFolderName, ec)) &&
          fs::is_regular_file(fs::symlink_status(folder / kStagingFolderName / kStagingMarker, ec)));
}

std::optional<std::string> installFolderProblem(const fs::path& folder) {
  if (auto problem = protectedFolderProblem(folder)) return problem;
  // Inside another installation the folder would be part of that one's files.
  const fs::path real = resolved(folder);
  // Walks every ancestor up to the root. The break is needed because the root's parent_path is the
  // root itself, so the path never becomes empty.
  for (fs::path above = real.parent_path(); !above.empty(); above = above.parent_path()) {
    if (isInstallerFolder(above)) {
      return platform::pathToNarrow(real) + " lies inside the installation in " + platform::pathToNarrow(above) + "; choose a folder outside it";
    }
    if (above == above.root_path()) break;
  }
  std::error_code ec;
  // The unresolved folder is tested; one that does not exist or cannot be examined passes here.
  if (!fs::is_directory(folder, ec)) return std::nullopt;  // made new, or refused when it is made
  // An earlier installation, finished or not (the installer made its downloads folder there).
  if (isInstallerFolder(folder)) return std::nullopt;
  // Any entry other than the manifest or the staging folder refuses the folder at once, and only
  // that first name is reported.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const fs::path name = entry.path().filename();
    if (name == kManifestName || name == kStagingFolderName) continue;
    return platform::pathToNarrow(folder) + " already holds files of its own (\"" + platform::pathToNarrow(name) +
           "\") and is no installation of this installer; choose a new or empty folder";
  }
  // An iteration error is reported only when no foreign entry was found first; an empty readable
  // folder gives nothing.
  if (ec) return "cannot read " + platform::pathToNarrow(folder) + ": " + ec.message();
  return std::nullopt;
}

}  // namespace tocata::app
