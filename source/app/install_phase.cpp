#include "app/install_phase.h"

#include <cstdio>
#include <system_error>

#include "analytics/installer_analytics.h"
#include "app/unzip_package.h"
#include "core/flavour.h"
#include "platform/file_atomic.h"
#include "platform/text.h"
#include "system/create_shortcut.h"
#include "system/deep_link.h"
#include "system/editor_info.h"
#include "system/game_shortcuts.h"
#include "system/recycle_file.h"
#include "system/run_value.h"
#include "system/url_scheme.h"

namespace tocata::app {
namespace {

bool safeVersion(const std::string& version) {
  return version != "." && version != ".." && version.find_first_of("/\\") == std::string::npos &&
         version.find('\0') == std::string::npos;
}

void progress(const InstallPhaseContext& c, int percent) {
  if (c.onInstallProgress) c.onInstallProgress(percent);
}

void setOptional(const InstallPhaseContext& c, bool optional) {
  if (c.setCurrentDownloadOptional) c.setCurrentDownloadOptional(optional);
}

// The channel text as the platform reads it: the bytes alone, no line end. A file that cannot
// be written is left out, as the platform then uses its default channel.
void writeChannelFile(const std::filesystem::path& path, const std::string& channel) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::string error;
  if (!platform::writeFileAtomically(path, channel, error)) std::fprintf(stderr, "tocata: %s\n", error.c_str());
}

std::string versionText(const ReleaseFile& package) {
  return package.bigVersion.empty() ? std::string("1.0") : package.bigVersion;
}

void flavourSteps(const InstallPhaseContext& c, const ReleaseFile& package, const std::filesystem::path& gameFolder) {
  const auto desktop = system::allUsersDesktop();
  const auto editor = gameFolder / "game" / "Editor.exe";
  if (core::isEdu()) {
    system::createShortcut(c.installDir / "Launcher.exe", desktop / "Tocata教育版.lnk", "", {}, {});
  }
  if (!core::isProd() && !core::isQ9Uat() && !core::isQx() && !core::isQ9()) {
    system::createShortcut(gameFolder / "game" / "launcher.exe", desktop / "Tocata Editor.lnk", "", {}, {});
    system::createGameShortcuts({c.installDir, c.mapId, c.downloadName, c.mapIconUrl,
                                 system::deepLink(c.mapId, c.isQ9Map, c.isIndependent)});
  }
  if (core::isQx()) {
    system::createShortcut(editor, desktop / ("Q9编辑器 " + versionText(package) + ".lnk"), "", {}, {});
    if (package.bigVersion == "2.0") system::registerUrlScheme("d9oduvur", "", editor.string());
  }
  if (core::isQ9()) {
    std::string name = core::flavour();
    for (char& ch : name) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    const bool na = name == "q9na";
    const std::string runName = na ? "Tocata Editor" : "D9Oduvur";
    const std::string scheme = na ? "ruvevorizovo" : "d9oduvur";
    const std::string linkName = na ? "Tocata Editor.lnk" : "Q9编辑器 " + versionText(package) + ".lnk";
    const std::string version = platform::utf16ToUtf8(platform::cp936ToUtf16(package.bigVersion));
    system::writeEditorInfo(version, c.installDir.string());
    system::recycleFile(system::launcherPath(desktop / linkName));
    if (c.createPlatformShortcut) system::createShortcut(editor, desktop / linkName, "", {}, {});
    system::deleteRunValue(runName + versionText(package));
    if (c.autoRun) system::setRunValue(runName + versionText(package), editor.string());
    if (package.bigVersion == "2.0") system::registerUrlScheme(scheme, "", editor.string());
    if (!c.launchChannel.empty()) writeChannelFile(gameFolder / "game" / "Package" / "channel", c.launchChannel);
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

InstallPhaseResult installPhase(const InstallPhaseContext& c) {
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
    if (c.runSetupProgram) c.runSetupProgram(platform::utf16ToUtf8(platformProgram->localPath));
  }
  progress(c, 95);

  for (const ReleaseFile* package : packages) {
    PackageOutcome outcome;
    outcome.name = package->name;
    outcome.gameFolder = gameFolderFor(c.installDir, *package);
    if (outcome.gameFolder.empty()) {
      outcome.error = "the package's version \"" + package->bigVersion + "\" is not a folder name";
      std::fprintf(stderr, "tocata: %s: %s\n", outcome.name.c_str(), outcome.error.c_str());
      result.packages.push_back(outcome);
      continue;
    }
    const auto gameDir = outcome.gameFolder / "game";
    std::error_code ec;
    bool clear = true;
    // An earlier "game" folder goes first, so no file of an older version survives the new one.
    const auto status = std::filesystem::symlink_status(gameDir, ec);
    if (status.type() != std::filesystem::file_type::not_found) {
      if (!ec) std::filesystem::remove_all(gameDir, ec);
      if (ec) {
        clear = false;
        outcome.error = "cannot remove the earlier folder " + gameDir.string() + ": " + ec.message();
      }
    }
    if (clear) {
      setOptional(c, true);
      analytics::track("unzip_game");
      auto unzip = unzipPackage(platform::utf16ToUtf8(package->localPath), outcome.gameFolder, "tocata", "game",
                                package->size, c.onInstallProgress);
      outcome.unpacked = unzip.ok;
      if (unzip.ok) {
        analytics::track("unzip_game_success");
      } else {
        outcome.error = unzip.error;
      }
    }
    if (!outcome.unpacked) std::fprintf(stderr, "tocata: %s: %s\n", outcome.name.c_str(), outcome.error.c_str());
    // Launchers and store values are written even for a package that failed: they name the
    // folder where the next attempt puts it.
    flavourSteps(c, *package, outcome.gameFolder);
    result.packages.push_back(outcome);
  }

  if (core::isQx() && !c.mapId.empty() && !c.downloadName.empty()) {
    system::createGameShortcuts({c.installDir, c.mapId, c.downloadName, c.mapIconUrl,
                                 system::deepLink(c.mapId, c.isQ9Map, c.isIndependent)});
  }
  if (!c.launchChannel.empty()) {
    if (core::isQx()) writeChannelFile(c.installDir / "config" / "platform" / "channel.dat", c.launchChannel);
    if (core::isProd()) writeChannelFile(c.installDir / "config" / "system" / ".cps", c.launchChannel);
  }

  for (const auto& file : c.releaseFiles) {
    if (file.localPath.empty()) continue;
    const std::filesystem::path local = platform::utf16ToUtf8(file.localPath);
    std::error_code ec;
    std::filesystem::remove(local, ec);
    std::filesystem::remove(std::filesystem::path(local.string() + ".cfg"), ec);
  }
  progress(c, 100);
  if (c.onInstallFinished) c.onInstallFinished();
  return result;
}

}  // namespace tocata::app
