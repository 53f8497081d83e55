#include "ui/main_wnd.h"

#include <exception>
#include <fstream>
#include <map>
#include <system_error>

#include "analytics/installer_analytics.h"
#include "app/install_folder.h"
#include "app/manifest_recorder.h"
#include "core/deployment.h"
#include "core/flavour.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/debug_output.h"
#include "platform/disk_space.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "platform/xdg_dirs.h"
#include "system/create_shortcut.h"
#include "system/deep_link.h"
#include "system/editor_info.h"
#include "system/game_shortcuts.h"
#include "system/icon_theme.h"
#include "system/is_product_installed.h"
#include "system/launch_platform.h"
#include "system/launch_process.h"
#include "system/open_with_shell.h"
#include "system/web_address.h"

namespace tocata::ui {
namespace fs = std::filesystem;

namespace {

ScriptValue u16(const std::u16string& text) { return ScriptValue(platform::utf16ToUtf8(text)); }

const ScriptValue& arg(const std::vector<ScriptValue>& args, std::size_t i) {
  static const ScriptValue undefined;
  return i < args.size() ? args[i] : undefined;
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

bool pathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// The folder an uninstall record names, as a path (a quoted command's leading quote dropped).
fs::path recordedFolder(const std::string& text) {
  std::string_view folder = text;
  if (!folder.empty() && folder.front() == '"') folder.remove_prefix(1);
  return platform::toFileSystemPath(platform::utf8ToUtf16(folder));
}

}  // namespace

std::u16string defaultInstallFolder() {
  const fs::path home = platform::homeDir();
  if (home.empty()) return {};
  const fs::path name = platform::toFileSystemPath(app::installFolderFor(u"/")).filename();
  return platform::fromFileSystemPath(home / name);
}

std::string productKeyForFlavour() {
  if (core::isEdu()) return "Tocata Platform Edu";
  if (core::isProd()) return "Harborlands";
  if (core::isQ9Uat()) return "Harborlands Preview";
  if (core::isQx()) return "arenaplay";
  if (core::isQ9()) return {};
  return "Tocata Platform";
}

std::string readIniValue(const fs::path& file, std::string_view section, std::string_view key) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    const std::string text = trimmed(line);
    if (text.empty() || text.front() == ';' || text.front() == '#') continue;
    if (text.front() == '[') {
      const auto end = text.find(']');
      inSection = end != std::string::npos &&
                  core::asciiLower(trimmed(std::string_view(text).substr(1, end - 1))) == core::asciiLower(section);
      continue;
    }
    if (!inSection) continue;
    const auto equals = text.find('=');
    if (equals == std::string::npos) continue;
    if (core::asciiLower(trimmed(std::string_view(text).substr(0, equals))) == core::asciiLower(key)) {
      return trimmed(std::string_view(text).substr(equals + 1));
    }
  }
  return {};
}

bool qxGamePresent(const fs::path& platformDir) {
  if (pathExists(platformDir / "Games" / "Q9" / "game" / "Editor.exe")) return true;
  const std::string exePath = readIniValue(platformDir / "config" / "custom" / "platform.ini", "Q9Game", "ExePath");
  return !exePath.empty() && pathExists(platform::toFileSystemPath(platform::utf8ToUtf16(exePath)));
}

CMainWnd::CMainWnd(IWindowHost& host, app::InstallMan& man)
    : host_(host), man_(man), gate_([this](const UiMessage& message) { post(message); }) {
  windowHandle_.store(host_.handle() ? host_.handle() : 1);
}

CMainWnd::~CMainWnd() { teardown(); }

void CMainWnd::teardown() {
  // First the controller stops reporting here, so nothing is posted into a window that goes.
  man_.setTaskCallback(nullptr);
  man_.setStateCallback(nullptr);
  man_.setWorkerEndedCallback({});
  platform::MutexLock lock(teardownLock_);
  windowHandle_.store(0);
}

void CMainWnd::post(const UiMessage& message) {
  if (windowHandle_.load() != 0) host_.post(message);
}

void CMainWnd::script(const std::string& function, std::vector<ScriptValue> args) {
  host_.callFunction(function, std::move(args));
}

// ---- set-up -----------------------------------------------------------------------------------

void CMainWnd::initialise() {
  man_.queryMapInfo();
  script("setLang", {ScriptValue(core::isEdu() ? "zh" : "en")});
  const app::MapDetails map = man_.mapDetails();
  if (!map.mapImageUrl.empty()) {
    script("setbgImage", {u16(map.mapImageUrl), u16(map.downloadName), ScriptValue(map.isQ9Map),
                        ScriptValue(map.isIndependent), u16(map.mapId)});
  }
}

bool CMainWnd::present() {
  const std::string productKey = productKeyForFlavour();
  if (core::isQ9()) {
    std::string editorDir;
    if (system::findEditor("1.0", editorDir)) {
      script("showOverlay", {ScriptValue("1.0"), ScriptValue(platform::utf16ToUtf8(platform::cp936ToUtf16(editorDir)))});
    }
  } else {
    std::string recorded;
    if (system::isProductInstalled(productKey, recorded)) {
      const fs::path dir = recordedFolder(recorded);
      platformDir_ = platform::fromFileSystemPath(dir);
      const fs::path program = dir / (core::isQx() ? "Platform.exe" : "Launcher.exe");
      const bool gamePresent = !core::isQx() || qxGamePresent(dir);
      if (pathExists(program) && gamePresent) {
        const app::MapDetails map = man_.mapDetails();
        if (core::isQx()) {
          createCustomShortcut();
          script("installFinished", {u16(platformDir_)});
        } else {
          const std::u16string link = system::deepLink(map.mapId, map.isQ9Map, map.isIndependent);
          if (system::launchProcess(program, platform::utf16ToUtf8(link)) != 0) {
            system::createShortcut(program, system::allUsersDesktop() / (productKey + ".lnk"), "", {},
                                   system::installPlatformIcon().name);
            createCustomShortcut();
            script("showNoticeMessage");
            return false;  // the platform runs; the installer's window is not shown
          }
        }
      }
    }
    // Without an installed platform's folder the field offers the flavour's folder in the home.
    script("updateSelectDirectory", {u16(platformDir_.empty() ? defaultInstallFolder() : platformDir_)});
  }
  script("centerWindow");
  host_.show();
  return true;
}

// ---- the page's members -----------------------------------------------------------------------

MemberResult CMainWnd::call(std::string_view member, const std::vector<ScriptValue>& args) {
  if (member == "startInstall") {
    requestedDir_ = platform::utf8ToUtf16(argText(arg(args, 0)));
    return MemberResult::ok(beginInstall());
  }
  if (member == "cancelInstall") {
    cancelInstall();
    return MemberResult::ok();
  }
  if (member == "selectDirectory") {
    selectDirectory(argText(arg(args, 0)));
    return MemberResult::ok();
  }
  if (member == "lanuchPlatform") {
    return MemberResult::ok(launchPlatform(argFlag(arg(args, 0)), argFlag(arg(args, 1)), argText(arg(args, 2))));
  }
  if (member == "responseReconnect") {
    responseReconnect(argFlag(arg(args, 0)));
    return MemberResult::ok();
  }
  if (member == "cancelConnect") {
    cancelInstall();
    host_.quit();
    return MemberResult::ok();
  }
  if (member == "reStartInstall") {
    man_.answerCheckFile(argFlag(arg(args, 0)));
    return MemberResult::ok();
  }
  if (member == "closeInstaller") {
    if (argFlag(arg(args, 0))) {
      const fs::path dir = platform::toFileSystemPath(platformDir_);
      // The launcher goes into the installation's manifest, so an uninstall takes it away too.
      const app::RecordedLaterChanges recorded(dir);
      system::createShortcut(dir / "Launcher.exe", system::allUsersDesktop() / (argText(arg(args, 1)) + ".lnk"), "",
                             {}, system::installPlatformIcon().name);
    }
    return MemberResult::ok(true);
  }
  if (member == "createCustomShortcut") {
    createCustomShortcut();
    return MemberResult::ok();
  }
  if (member == "isInstalled") {
    std::string recorded;
    if (!system::isProductInstalled(argText(arg(args, 0)), recorded)) return MemberResult::ok(false);
    platformDir_ = platform::utf8ToUtf16(recorded);
    return MemberResult::ok(true);
  }
  if (member == "setInstallGame") {
    man_.setGameSelected(argFlag(arg(args, 0)));
    return MemberResult::ok(true);
  }
  if (member == "enableCreatePlatformLnk") {
    man_.setCreatePlatformShortcut(argFlag(arg(args, 0)));
    return MemberResult::ok(false);
  }
  if (member == "enableAutoRun") {
    man_.setAutoRun(argFlag(arg(args, 0)));
    return MemberResult::ok(false);
  }
  if (member == "track") {
    analytics::track(argText(arg(args, 0)));
    return MemberResult::ok();
  }
  if (member == "trackEx") {
    const ScriptValue& value = arg(args, 2);
    std::string valueText;
    if (value.isBool()) valueText = value.asBool() ? "1" : "0";
    if (value.isInt()) valueText = std::to_string(value.asInt());
    analytics::trackEx(platform::utf8ToUtf16(argText(arg(args, 0))),
                       {{platform::utf8ToUtf16(argText(arg(args, 1))), platform::utf8ToUtf16(valueText)}});
    return MemberResult::ok();
  }
  if (member == "openUrl") {
    // The page is not trusted to name what the desktop opens: web addresses only.
    const std::string url = argText(arg(args, 0));
    if (const auto refusal = system::refusedWebAddress(url)) {
      platform::debugOutput("window: openUrl refused: " + *refusal);
    } else {
      system::openWithShell(url);
    }
    return MemberResult::ok(true);
  }
  return MemberResult::fail("nativeInterface has no member \"" + std::string(member) + "\"");
}

bool CMainWnd::beginInstall() {
  unwritableTold_.store(false);
  const std::u16string folder = app::installFolderFor(requestedDir_);
  std::string message;
  switch (man_.claimInstallFolder(folder, message)) {
    case app::FolderClaim::Status::ready:
      if (!message.empty()) platform::debugOutput("window: " + message);
      break;
    case app::FolderClaim::Status::busy:
    case app::FolderClaim::Status::unusable:
      platform::debugOutput("window: " + message);
      post({UM_PATH_INVALID, 1, 0});
      return false;
  }
  if (!man_.prepareDownloads(folder)) {
    post({UM_CONFIG_INVALID, 0, 0});
    return false;
  }
  if (const std::string problem = man_.stagingProblem(); !problem.empty()) {
    platform::debugOutput("window: " + problem);
    post({UM_PATH_INVALID, 1, 0});
    return false;
  }
  installing_ = true;
  man_.setTaskCallback(this);
  man_.setStateCallback(this);
  // The run's end decides what the page shows: the finish page only when everything selected
  // was installed, else the failure box with the reason. A run that fails on its own would
  // otherwise leave the progress page standing forever; a stopped one shows nothing (the user
  // cancelled, or a question is open).
  man_.setWorkerEndedCallback([this](const app::RunEnd& end) {
    if (cancelled_.load()) return;
    if (end.outcome != app::RunOutcome::finished && end.outcome != app::RunOutcome::failed) return;
    {
      platform::MutexLock lock(endLock_);
      endedRun_ = end;
    }
    post({end.outcome == app::RunOutcome::finished ? UM_INSTALL_FINISHED : UM_INSTALL_FAILED, 0, 0});
  });
  man_.start(folder);
  platformDir_ = folder;
  return true;
}

void CMainWnd::selectDirectory(const std::string& path) {
  try {
    const std::optional<std::uint64_t> free =
        path.empty() ? std::nullopt : platform::freeDiskSpace(platform::toFileSystemPath(platform::utf8ToUtf16(path)));
    if (!free) {
      post({UM_PATH_INVALID, 0, 0});
      return;
    }
    if (windowHandle_.load() == 0) return;
    post(byteCountMessage(UM_DISK_SPACE, *free));
    // The release documents are read while no installation runs; during one the size stands.
    if (!installing_) packageSize_ = man_.loadReleaseConfig();
    post(byteCountMessage(UM_PACKAGE_SPACE, packageSize_));
    if (!installing_ && (!man_.isConfigValid() || !deploymentReachable())) {
      packageSize_ = 0;
      post({UM_CONFIG_INVALID, 0, 0});
    }
  } catch (const std::exception& e) {
    platform::debugOutput(std::string("window: selectDirectory: ") + e.what());
    post({UM_PATH_INVALID, 0, 0});
  }
}

bool CMainWnd::deploymentReachable() {
  // The built-in release stands in for documents that did not come, but not for a deployment
  // that names no real host: nothing could be downloaded from there either, and the user would
  // meet a "network lost" box after a long wait. The configuration box says it at once (its
  // retry asks again, its exit ends), and the reason goes to standard error for whoever set the
  // program up.
  const net::FetchReport problem = man_.releaseDocumentProblem();
  if (!core::isPlaceholderHost(problem.host)) return true;
  core::sayProblem(core::placeholderHostAdvice(problem.host));
  return false;
}

void CMainWnd::cancelInstall() {
  if (!installing_) return;
  cancelled_.store(true);
  man_.stop();
}

bool CMainWnd::responseReconnect(bool retry) {
  gate_.answered(retry);
  if (!retry) return true;
  beginInstall();
  gate_.indicatorShownAfterRestart();
  return true;
}

bool CMainWnd::launchPlatform(bool autoRun, bool createLnk, const std::string& name) {
  const app::MapDetails map = man_.mapDetails();
  system::LaunchPlatformInput input;
  input.platformDir = platform::toFileSystemPath(platformDir_);
  input.mapId = map.mapId;
  input.deepLink = system::deepLink(map.mapId, map.isQ9Map, map.isIndependent);
  const app::RecordedLaterChanges recorded(input.platformDir);  // its launcher and start-at-login entry
  const system::LaunchPlatformResult launched = system::lanuchPlatform(input, autoRun, createLnk, name);
  if (launched.processId == 0) platform::debugOutput("window: the platform could not be started: " + launched.program.string());
  if (!launched.prefixProblem.empty()) platform::debugOutput("window: " + launched.prefixProblem);
  return true;
}

void CMainWnd::createCustomShortcut() {
  const app::MapDetails map = man_.mapDetails();
  system::GameShortcutInput input;
  input.dir = platform::toFileSystemPath(platformDir_);
  input.mapId = map.mapId;
  input.downloadName = map.downloadName;
  input.mapIconUrl = platform::utf16ToUtf8(map.mapIconUrl);
  input.deepLink = system::deepLink(map.mapId, map.isQ9Map, map.isIndependent);
  const app::RecordedLaterChanges recorded(input.dir);  // the game's launcher and icon
  system::createGameShortcuts(input);
}

// ---- messages -------------------------------------------------------------------------------

void CMainWnd::handleMessage(const UiMessage& message) {
  switch (message.id) {
    case UM_DOWNLOAD_PROGRESS:
      // Queued before a cancel, handled after it: dropped as well.
      if (cancelled_.load()) return;
      script("updateDownloadProgress", {ScriptValue(static_cast<std::int32_t>(message.wParam)),
                                      ScriptValue(static_cast<std::int32_t>(message.lParam)),
                                      ScriptValue(man_.currentDownloadOptional())});
      return;
    case UM_INSTALL_PROGRESS:
      if (cancelled_.load()) return;
      script("updateInstallProgress",
           {ScriptValue(static_cast<std::int32_t>(message.wParam)), ScriptValue(man_.currentDownloadOptional())});
      return;
    case UM_CONFIRM_RECONNECT:
      man_.stop();
      script("showConfirmReconnect");
      return;
    case UM_RECONNECT_INDICATOR:
      if (message.wParam == 1) {
        const IWindowHost::Origin origin = host_.origin();
        script("showReconnectting", {ScriptValue(static_cast<std::int32_t>(origin.left)),
                                   ScriptValue(static_cast<std::int32_t>(origin.top))});
      } else {
        script("closeReconnectDlg");
      }
      return;
    case UM_PACKAGE_SPACE:
      script("setPackageSpace",
           {ScriptValue(static_cast<double>(unpackByteCount(message.wParam, message.lParam)))});
      return;
    case UM_DISK_SPACE: {
      const std::uint64_t free = unpackByteCount(message.wParam, message.lParam);
      script("setDiskSpace", {ScriptValue(static_cast<double>(free)), ScriptValue(free >= packageSize_)});
      return;
    }
    case UM_DOWNLOAD_UNWRITABLE: {
      if (cancelled_.load()) return;
      const std::string reason = man_.engineFailure().text;
      // Nothing more of this run is shown: it is stopped, and the box says why.
      cancelled_.store(true);
      man_.stop();
      script("onInstallFailed", {ScriptValue(reason + "; free some space or choose another folder")});
      return;
    }
    case UM_INSTALL_FINISHED:
    case UM_INSTALL_FAILED: {
      if (cancelled_.load()) return;
      // The finish page's "try now" promises the platform and the chosen game: a setup program
      // that failed, a package that could not be unpacked or a failed run gets the failure box.
      std::string shortfall;
      {
        platform::MutexLock lock(endLock_);
        shortfall = endedRun_.shortfall();
      }
      if (shortfall.empty()) {
        script("onInstallFinish");
      } else {
        script("onInstallFailed", {ScriptValue(shortfall)});
      }
      return;
    }
    case UM_CHECK_FILE_ERROR: {
      std::string url;
      {
        platform::MutexLock lock(urlLock_);
        url = checkFileErrorUrl_;
      }
      script("onCheckFileErr", {ScriptValue(url)});
      return;
    }
    case UM_PATH_INVALID:
      script("pathIsInvalid", {ScriptValue(message.wParam == 1)});
      return;
    case UM_CONFIG_INVALID:
      script("configServerInvalid");
      return;
    case UM_RETRY_DOWNLOAD:
      man_.reconnect(true);
      return;
    default:
      return;
  }
}

// ---- reports from the controller's threads ------------------------------------------------------

void CMainWnd::onDownloadProgress(int percent, int speed) {
  if (!cancelled_.load()) post({UM_DOWNLOAD_PROGRESS, percent, speed});
}

void CMainWnd::onInstallProgress(int percent) {
  if (!cancelled_.load()) post({UM_INSTALL_PROGRESS, percent, 0});
}

// The phase's end report comes before its results are known; the worker's end, which follows
// at once with them, decides what the page shows.
void CMainWnd::onInstallFinished() {}

void CMainWnd::onCheckFileError(const std::string& url) {
  {
    platform::MutexLock lock(urlLock_);
    checkFileErrorUrl_ = url;
  }
  post({UM_CHECK_FILE_ERROR, 0, 0});
}

void CMainWnd::onConnectionLost() {
  // A file that cannot be written here (a full disk, a file too large for the file system)
  // fails alike with every engine and on every try: the run ends with that reason instead of
  // retrying and then asking about a network that is not the problem. Told once.
  if (man_.engineFailure().kind == download::FailureKind::cannotWrite) {
    if (!unwritableTold_.exchange(true)) post({UM_DOWNLOAD_UNWRITABLE, 0, 0});
    return;
  }
  gate_.connectionLost(3 * man_.connectionCount());
}

void CMainWnd::onConnectionRestored() { gate_.connectionRestored(); }

void CMainWnd::onRetrying() { gate_.retrying(3 * man_.connectionCount()); }

// The controller moves on to the next engine itself.
void CMainWnd::onEngineFailed() {}

}  // namespace tocata::ui
