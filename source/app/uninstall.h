#pragma once
// Taking an installation away: what its manifest lists outside the installation folder
// (launchers, menu and autostart entries, icons, store values, the scheme handler and its
// default-application line), then the folder itself, to the trash or, with purge, deleted.
#include <filesystem>
#include <string>
#include <vector>

namespace tocata::app {

struct UninstallResult {
  enum class Status {
    done,             // everything listed is gone
    incomplete,       // some entries could not be removed (see problems); the rest is gone
    notInstallation,  // no folder, or no manifest in it: nothing was touched
    busy,             // an installation runs in the folder: nothing was touched
  };
  Status status = Status::notInstallation;
  std::string error;                  // why nothing was touched
  std::vector<std::string> removed;   // one line per entry taken away
  std::vector<std::string> problems;  // one line per entry that stays, with the reason
  bool trashed = false;               // the installation folder went to the trash
};

// Works from the manifest the installation left in `installDir`; a folder without one is
// refused. Entries outside the places an installation writes to are never touched, whatever
// the manifest says. The folder is locked like an installation locks it.
UninstallResult uninstall(const std::filesystem::path& installDir, bool purge);

}  // namespace tocata::app
