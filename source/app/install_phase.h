#pragma once
// The last step of an installation: the platform's setup program, then each selected game
// package unpacked into its game folder with the flavour's launchers and store values, the
// channel files, the downloads removed, and 100 % and the end reported to the window.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/release_file.h"

namespace tocata::app {

struct InstallPhaseContext {
  std::vector<ReleaseFile> releaseFiles;
  std::filesystem::path installDir;  // the installation folder
  bool createPlatformShortcut = false;
  bool autoRun = false;
  std::u16string mapId;
  std::u16string downloadName;
  std::string mapIconUrl;
  bool isQ9Map = false;
  bool isIndependent = false;
  std::string launchChannel;

  // Runs the platform's setup program and waits for it (its outcome is its own business).
  std::function<void(const std::filesystem::path& setupProgram)> runSetupProgram;
  // The controller's "current download is optional" mark: false while the platform installs,
  // true while a game package unpacks.
  std::function<void(bool optional)> setCurrentDownloadOptional;
  std::function<void(int percent)> onInstallProgress;
  std::function<void()> onInstallFinished;
};

struct PackageOutcome {
  std::string name;
  std::filesystem::path gameFolder;
  bool unpacked = false;
  std::string error;  // why it was not unpacked
};

struct InstallPhaseResult {
  std::vector<PackageOutcome> packages;  // one per selected game package, in list order
};

// The folder a game package goes to for this build's flavour (the "game" folder is made inside
// it); empty when the version could step outside the installation folder ("/", "\", "..").
std::filesystem::path gameFolderFor(const std::filesystem::path& installDir, const ReleaseFile& package);

InstallPhaseResult installPhase(const InstallPhaseContext& context);

}  // namespace tocata::app
