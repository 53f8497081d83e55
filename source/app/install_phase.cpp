#include "app/install_phase.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>

#include "analytics/installer_analytics.h"
#include "app/unzip_package.h"
#include "app/download_files.h"
#include "app/manifest_recorder.h"
#include "app/wine_setup.h"
#include "core/messages.h"
#include "core/flavour.h"
#include "platform/file_path.h"
#include "platform/link_safe_files.h"
#include "platform/private_folder.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/deep_link.h"
#include "system/editor_info.h"
#include "system/game_shortcuts.h"
#include "system/icon_theme.h"
#include "system/outside_writes.h"
#include "system/run_value.h"
#include "system/url_scheme.h"

namespace tocata::app {
namespace {

// One line about how a step of the installation went (shown with --verbose); what decides the
// outcome reaches the caller through the result.
void note(const std::string& text) { core::sayDetail(text); }

bool safeVersion(const std::string& version) {
  return version != "." && version != ".." && version.find_first_of("/\\") == std::string::npos &&
         version.find('\0') == std::string::npos;
}

void progress(const InstallPhaseContext& c, int percent) {
  if (c.onInstallProgress) c.onInstallProgress(percent);
}

void step(const InstallPhaseContext& c, InstallStep which, const std::string& subject) {
  if (c.onInstallStep) c.onInstallStep(which, subject);
}

void setOptional(const InstallPhaseContext& c, bool optional) {
  if (c.setCurrentDownloadOptional) c.setCurrentDownloadOptional(optional);
}

// The channel text as the platform reads it: the bytes alone, no line end, written below the
// installation folder without following a link. A file that cannot be written is left out, as
// the platform then uses its default channel.
void writeChannelFile(const std::filesystem::path& installDir, const std::filesystem::path& relative,
                      const std::string& channel) {
  std::string error;
  if (!platform::writeFileBelow(installDir, relative, channel, error)) {
    note("the channel file is left out: " + error);
  }
}

// The folder a package is unpacked into before it is swapped in, beside its "game" folder.
constexpr const char* kUnpackFolderPrefix = ".tocata-unpack-";

// Unpack folders an installation that was killed left behind (up to a whole game's size). The
// installation folder is locked against other installations, so none of them is in use.
void removeStaleUnpackFolders(const std::filesystem::path& gameFolder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(gameFolder, ec)) {
    if (platform::pathToNarrow(entry.path().filename()).rfind(kUnpackFolderPrefix, 0) != 0) continue;
    if (!entry.is_directory(ec) || entry.is_symlink(ec)) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
    // One that cannot be removed only takes space; the new unpack uses a fresh folder.
    if (removed) note("cannot remove the unfinished unpack folder " + platform::pathToNarrow(entry.path()) + ": " + removed.message());
  }
}

bool isMarkedGameFolder(const std::filesystem::path& gameDir) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::symlink_status(gameDir, ec)) &&
         std::filesystem::is_regular_file(std::filesystem::symlink_status(gameDir / kPackageMarker, ec));
}

// Keeps where a launcher went; one that could not be written where it was due is said on
// standard error as well, as nothing else may show the result.
void keepLauncher(std::vector<system::LauncherPlaces>& launchers, system::LauncherPlaces places) {
  if (places.refused || !places.desktopError.empty() || !places.menuError.empty()) {
    note(system::describeLauncherPlaces(places));
  }
  launchers.push_back(std::move(places));
}

// The map's game launcher. Its icon is fetched into the installation folder, so a link on
// that way leaves the launcher without an icon rather than sending the icon elsewhere.
void gameShortcuts(const InstallPhaseContext& c, std::vector<system::LauncherPlaces>& launchers) {
  if (c.mapId.empty()) return;
  const core::TimedPhase timed("game launcher");
  std::string iconUrl = c.mapIconUrl;
  std::string error;
  const auto iconFolder = system::gameIconDownloadPath(c.installDir, c.mapId).parent_path();
  if (!iconUrl.empty() &&
      !platform::createFoldersBelow(c.installDir, iconFolder.lexically_relative(c.installDir), error)) {
    note("the game launcher gets no icon: " + error);
    iconUrl.clear();
  }
  keepLauncher(launchers, system::createGameShortcuts({c.installDir, c.mapId, c.downloadName, iconUrl,
                                                       system::deepLink(c.mapId, c.isQ9Map, c.isIndependent), c.stop}));
}

std::string versionText(const ReleaseFile& package) {
  return package.bigVersion.empty() ? std::string("1.0") : package.bigVersion;
}

void flavourSteps(const InstallPhaseContext& c, const ReleaseFile& package, const std::filesystem::path& gameFolder,
                  std::vector<system::LauncherPlaces>& launchers) {
  const core::TimedPhase timed("launchers");
  const auto desktop = system::allUsersDesktop();
  const auto editor = gameFolder / "game" / "Editor.exe";
  // The platform's launchers and the editor's show the platform's icon; without it they show
  // the desktop's generic one.
  const auto launcher = [&](const std::filesystem::path& target, const std::string& linkName) {
    keepLauncher(launchers,
                 system::createShortcut(target, desktop / platform::narrowToPath(linkName), "", {},
                                        system::installPlatformIcon().name));
  };
  if (core::isEdu()) launcher(c.installDir / "Launcher.exe", "Tocata教育版.lnk");
  if (!core::isProd() && !core::isQ9Uat() && !core::isQx() && !core::isQ9()) {
    launcher(gameFolder / "game" / "launcher.exe", "Tocata Editor.lnk");
    gameShortcuts(c, launchers);
  }
  if (core::isQx()) {
    launcher(editor, "Q9编辑器 " + versionText(package) + ".lnk");
    if (package.bigVersion == "2.0") system::registerUrlScheme("d9oduvur", "", platform::pathToNarrow(editor));
  }
  if (core::isQ9()) {
    const bool na = core::flavour() == "q9na";
    const std::string runName = na ? "Tocata Editor" : "D9Oduvur";
    const std::string scheme = na ? "ruvevorizovo" : "d9oduvur";
    const std::string linkName = na ? "Tocata Editor.lnk" : "Q9编辑器 " + versionText(package) + ".lnk";
    const std::string version = platform::utf16ToUtf8(platform::cp936ToUtf16(package.bigVersion));
    system::writeEditorInfo(version, platform::pathToNarrow(c.installDir));
    system::removeLauncher(desktop / platform::narrowToPath(linkName));
    if (c.createPlatformShortcut) launcher(editor, linkName);
    system::deleteRunValue(runName + versionText(package));
    if (c.autoRun) system::setRunValue(runName + versionText(package), platform::pathToNarrow(editor));
    if (package.bigVersion == "2.0") system::registerUrlScheme(scheme, "", platform::pathToNarrow(editor));
    if (!c.launchChannel.empty()) {
      writeChannelFile(c.installDir, gameFolder.lexically_relative(c.installDir) / "game" / "Package" / "channel",
                       c.launchChannel);
    }
  }
}

}  // namespace

std::filesystem::path gameFolderFor(const std::filesystem::path& installDir, const ReleaseFile& package) {
  if (!safeVersion(package.bigVersion)) return {};
  std::filesystem::path folder = installDir;
  if (core::isQx()) {
    folder = installDir / "Games" / "q9" / versionText(package);
  } else if (!core::isProd() && !package.bigVersion.empty()) {
    folder = installDir / "games" / package.bigVersion;
  }
  if (package.configIndex == 1) folder /= "game2";
  return folder;
}

namespace {

// Unpacks one package into a fresh folder beside its "game" folder and swaps it in. On any
// failure the earlier "game" folder (or whatever the user had there) is as it was.
PackageOutcome placePackage(const InstallPhaseContext& c, const ReleaseFile& package) {
  const core::TimedPhase timed("unpack " + package.name);
  PackageOutcome outcome;
  outcome.name = package.name;
  outcome.gameFolder = gameFolderFor(c.installDir, package);
  if (outcome.gameFolder.empty()) {
    outcome.error = "the package's version \"" + package.bigVersion + "\" is not a folder name";
    return outcome;
  }
  std::error_code ec;
  // The installation folder itself is the user's choice and trusted as it is; the folders
  // below it are made without following a link.
  std::filesystem::create_directories(c.installDir, ec);
  if (!platform::createFoldersBelow(c.installDir, outcome.gameFolder.lexically_relative(c.installDir), outcome.error)) {
    return outcome;
  }
  const auto gameDir = outcome.gameFolder / "game";
  const auto existing = std::filesystem::symlink_status(gameDir, ec);
  const bool replacing = existing.type() != std::filesystem::file_type::not_found;
  if (ec && existing.type() != std::filesystem::file_type::not_found) {
    outcome.error = "cannot check the folder " + platform::pathToNarrow(gameDir) + ": " + ec.message();
    return outcome;
  }
  if (replacing && !isMarkedGameFolder(gameDir)) {
    outcome.error = platform::pathToNarrow(gameDir) + " already exists and was not made by this installer, so it is left as it " +
                    "is; move it elsewhere or choose another installation folder";
    return outcome;
  }

  removeStaleUnpackFolders(outcome.gameFolder);
  platform::PrivateFolder staging;
  if (!staging.create(outcome.gameFolder, kUnpackFolderPrefix, outcome.error)) return outcome;
  setOptional(c, true);
  step(c, InstallStep::unpacking, package.name);
  analytics::track("unzip_game");
  const auto unzip = unzipPackage(platform::toFileSystemPath(package.localPath), staging.path(), "tocata", "game",
                                  package.size, c.onInstallProgress, c.stop);
  if (!unzip.ok) {
    outcome.error = unzip.error.empty() ? std::string("the package could not be unpacked") : unzip.error;
    return outcome;
  }
  const auto unpacked = staging.path() / "game";
  const auto unpackedStatus = std::filesystem::symlink_status(unpacked, ec);
  if (std::filesystem::is_symlink(unpackedStatus)) {
    outcome.error = "the package's top folder \"tocata\" is a symbolic link";
    return outcome;
  }
  if (!std::filesystem::is_directory(unpackedStatus)) {
    outcome.error = "the package holds no top folder \"tocata\"";
    return outcome;
  }
  for (const auto& entry : std::filesystem::directory_iterator(staging.path(), ec)) {
    if (entry.path().filename() == "game") continue;
    // The package's content is its top folder; anything beside it would land among the
    // user's or the platform's files.
    note(package.name + ": \"" + platform::pathToNarrow(entry.path().filename()) + "\" beside the top folder is left out");
  }
  if (!platform::writeFileBelow(staging.path(), std::filesystem::path("game") / kPackageMarker,
                                "package=" + package.name + "\nversion=" + package.bigVersion + "\n",
                                outcome.error)) {
    return outcome;
  }

  // The swap: the earlier folder moves into the staging folder (removed with it), the new one
  // takes its name; should that fail, the earlier one goes back.
  const auto previous = staging.path() / "previous";
  if (replacing) {
    std::filesystem::rename(gameDir, previous, ec);
    if (ec) {
      outcome.error = "cannot move the earlier folder " + platform::pathToNarrow(gameDir) + " aside: " + ec.message();
      return outcome;
    }
  }
  std::filesystem::rename(unpacked, gameDir, ec);
  if (ec) {
    outcome.error = "cannot move the unpacked game to " + platform::pathToNarrow(gameDir) + ": " + ec.message();
    std::error_code back;
    if (replacing) std::filesystem::rename(previous, gameDir, back);
    if (back) outcome.error += "; the earlier game is kept in " + platform::pathToNarrow(previous);
    return outcome;
  }
  outcome.unpacked = true;
  analytics::track("unzip_game_success");
  return outcome;
}

InstallPhaseResult installSteps(const InstallPhaseContext& c, ManifestRecorder& recorder) {
  InstallPhaseResult result;
  const ReleaseFile* platformProgram = nullptr;
  std::vector<const ReleaseFile*> packages;
  for (const auto& file : c.releaseFiles) {
    if (!file.selected) continue;
    if (file.kind == ReleaseFile::kPlatformSetup) platformProgram = &file;
    if (file.kind == ReleaseFile::kGamePackage) packages.push_back(&file);
  }

  if (platformProgram != nullptr && !platformProgram->localPath.empty()) {
    analytics::track("install_platform");
    setOptional(c, false);
    SetupRun run;
    run.error = "nothing runs the setup program";
    recorder.beforeExternalStep();
    step(c, InstallStep::setupProgram, platformProgram->name);
    if (c.runSetupProgram) run = c.runSetupProgram(platform::toFileSystemPath(platformProgram->localPath));
    recorder.afterExternalStep();
    if (!run.started) {
      result.setupError = "the platform's setup program could not be run: " + run.error;
    } else if (run.exitCode != 0) {
      result.setupError = "the platform's setup program failed with exit code " + std::to_string(run.exitCode);
    }
  }
  progress(c, 95);

  if (!result.setupError.empty()) {
    note(result.setupError + "; nothing else is installed");
    for (const ReleaseFile* package : packages) {
      PackageOutcome outcome;
      outcome.name = package->name;
      outcome.gameFolder = gameFolderFor(c.installDir, *package);
      outcome.error = "not installed: " + result.setupError;
      result.packages.push_back(outcome);
    }
    return result;
  }

  std::vector<std::u16string> keep;  // downloads of packages that were not installed
  for (const ReleaseFile* package : packages) {
    PackageOutcome outcome = placePackage(c, *package);
    recorder.afterStep();
    if (outcome.unpacked) {
      step(c, InstallStep::launchers, {});
      flavourSteps(c, *package, outcome.gameFolder, result.launchers);
      recorder.afterStep();
    } else {
      note(outcome.name + ": " + outcome.error);
      keep.push_back(package->localPath);
    }
    result.packages.push_back(outcome);
  }

  if (core::isQx() && !c.mapId.empty() && !c.downloadName.empty()) {
    step(c, InstallStep::launchers, {});
    gameShortcuts(c, result.launchers);
    recorder.afterStep();
  }
  if (!c.launchChannel.empty()) {
    if (core::isQx()) writeChannelFile(c.installDir, "config/platform/channel.dat", c.launchChannel);
    if (core::isProd()) writeChannelFile(c.installDir, "config/system/.cps", c.launchChannel);
    recorder.afterStep();
  }

  std::optional<core::TimedPhase> removing(std::in_place, "remove downloads");
  // A stop that cut a package short leaves the installation unfinished: every verified
  // download stays, so the same command continues without fetching any of them again.
  const bool cutShort = c.stop != nullptr && c.stop->load() && !keep.empty();
  for (const auto& file : c.releaseFiles) {
    if (file.localPath.empty()) continue;
    // A package that failed keeps its verified download (and resume record) for the next run.
    if (cutShort || std::find(keep.begin(), keep.end(), file.localPath) != keep.end()) continue;
    // A download that cannot be deleted only takes space; the installation itself is done.
    removeDownload(platform::toFileSystemPath(file.localPath));
  }
  removing.reset();
  return result;
}

}  // namespace

InstallPhaseResult installPhase(const InstallPhaseContext& c) {
  // Everything the steps (the setup program's included) make or change, in the folder and
  // outside it, goes into the folder's manifest as it happens, which an uninstall works from;
  // a failed setup may have changed some things too.
  ManifestRecorder recorder(c.installDir);
  InstallPhaseResult result;
  {
    const system::WatchedOutsideChanges watched(recorder);
    result = installSteps(c, recorder);
  }
  recorder.finish();
  if (result.setupError.empty()) {
    // The platform running under Wine reads the installer's values from its prefix's registry;
    // without them there it still starts, so a failure is said and the installation stands.
    if (const std::string problem = copyStoreValuesIntoPrefix(c.installDir, c.stop); !problem.empty()) {
      core::sayProblem(problem);
    }
    progress(c, 100);
  }
  if (c.onInstallFinished) c.onInstallFinished();
  return result;
}

}  // namespace tocata::app
