#pragma once
// Taking an installation away: what its manifest lists as made or changed by the installation
// and nothing else. Outside the folder, each entry goes (or gets back what was there before)
// only while it still holds what the installation left there and no other installation lists
// it as its own; inside, each top-level entry the installation made goes, to the trash or,
// with purge, deleted, only while it is still that entry. The folder itself goes only when the
// installation made it and nothing else is left in it.
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::app {

struct UninstallResult {
  enum class Status {
    done,             // everything the installation made is gone
    incomplete,       // some of it stays (see problems); the manifest keeps listing it
    notInstallation,  // no installation here, or a folder no installation may be in: nothing was touched
    busy,             // an installation runs in the folder: nothing was touched
  };
  Status status = Status::notInstallation;
  std::string error;                  // why nothing was touched
  std::vector<std::string> removed;   // one line per entry taken away or given back
  std::vector<std::string> problems;  // one line per entry of the installation that stays, with the reason
  std::vector<std::string> leftAlone;  // names in the folder the installation did not make, left as they are
  std::vector<std::string> details;    // entries left to another installation that uses them
  bool trashed = false;        // what went from the folder is in the trash
  bool folderRemoved = false;  // the installation folder itself is gone
};

// Works from the manifest the installation left in `installDir`; a folder without one (or
// whose manifest is damaged or belongs to another folder) is refused, and so is a folder no
// installation may be in (the home folder, an XDG base folder, the desktop, the trash, the
// root, or one that holds any of them), whatever a manifest there says. Outside entries are
// touched only in the places an installation writes to, once links are resolved. The folder
// is locked like an installation locks it.
UninstallResult uninstall(const std::filesystem::path& installDir, bool purge);

}  // namespace tocata::app
