#pragma once
// The last step of an installation: the platform's setup program, then each selected game
// package unpacked into its game folder with the flavour's launchers and store values, the
// channel files, the downloads removed, and 100 % and the end reported to the window.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/i_task_callback.h"
#include "app/release_file.h"
#include "app/setup_runner.h"
#include "system/create_shortcut.h"

namespace tocata::app {

// What the user and the map service chose for an installation: the two options, the game and
// the distribution channel.
struct InstallChoices {
  bool createPlatformShortcut = false;
  bool autoRun = false;
  std::u16string mapId;
  std::u16string downloadName;
  std::string mapIconUrl;
  bool isQ9Map = false;
  bool isIndependent = false;
  std::string launchChannel;
};

struct InstallPhaseContext : InstallChoices {
  std::vector<ReleaseFile> releaseFiles;
  std::filesystem::path installDir;  // the installation folder
  // The installation's stop request: when set, the package being unpacked and a transfer still
  // running (the game's icon) end, and a package cut short keeps every download.
  const std::atomic<bool>* stop = nullptr;

  // Runs the platform's setup program, waits for it and tells how it went.
  std::function<SetupRun(const std::filesystem::path& setupProgram)> runSetupProgram;
  // The controller's "current download is optional" mark: false while the platform installs,
  // true while a game package unpacks.
  std::function<void(bool optional)> setCurrentDownloadOptional;
  std::function<void(int percent)> onInstallProgress;
  // Each step as it begins (ITaskCallback::onInstallStep).
  std::function<void(InstallStep step, const std::string& subject)> onInstallStep;
  std::function<void()> onInstallFinished;
};

struct PackageOutcome {
  std::string name;
  std::filesystem::path gameFolder;
  bool unpacked = false;
  std::string error;  // why it was not unpacked
};

struct InstallPhaseResult {
  // Why the platform's setup program failed (it could not be run, or it ended with an exit
  // code other than 0); empty when it succeeded or none was selected. After a failed setup
  // nothing else is written: no package is unpacked, no launcher, store value, autostart entry
  // or channel file is made, and every download stays for the next run.
  std::string setupError;
  std::vector<PackageOutcome> packages;  // one per selected game package, in list order
  // Every launcher the phase wrote or tried to write, in that order (describeLauncherPlaces
  // gives a line for each).
  std::vector<system::LauncherPlaces> launchers;
};

// The file an unpacked package leaves in its "game" folder, naming the package and version: an
// existing "game" folder is replaced only when it holds this file, so a folder this installer
// did not make is never removed.
inline constexpr const char* kPackageMarker = ".tocata-package";

// The folder a game package goes to for this build's flavour (the "game" folder is made inside
// it); empty when the version could step outside the installation folder ("/", "\", "..").
std::filesystem::path gameFolderFor(const std::filesystem::path& installDir, const ReleaseFile& package);

// Runs the setup program, then places each selected game package: it is unpacked into a fresh
// folder beside its "game" folder, which then takes the place of an earlier "game" folder this
// installer made (a failed unpack leaves the earlier one as it was). A package that fails (it
// cannot be unpacked, or its "game" folder exists and was not made by this installer) gets no
// launchers or store values and its download is kept; only downloads installed are deleted.
// The installer's own files below the installation folder are written without following links.
// 100 % is reported after a successful setup; the end is reported either way.
InstallPhaseResult installPhase(const InstallPhaseContext& context);

}  // namespace tocata::app
