// InstallMan as the install controller: preparation of local paths and sizes, starting and
// stopping the run, the engine chain, and the engines' reports on their way to the receivers.
#include <filesystem>
#include <system_error>

#include "app/download_files.h"
#include "app/install_man.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "net/probes.h"
#include "platform/clock.h"
#include "platform/file_path.h"
#include "platform/text.h"

namespace tocata::app {
namespace fs = std::filesystem;

std::u16string InstallMan::localPathOf(const std::u16string& dir, const std::string& name) {
  const fs::path folder = stagingFolderOf(dir);
  if (folder.empty()) return {};
  return platform::fromFileSystemPath(folder / platform::narrowToPath(name));
}

bool InstallMan::removeDownload(const std::u16string& localPath) {
  if (localPath.empty()) return true;
  return app::removeDownload(platform::toFileSystemPath(localPath));
}

// ---------------------------------------------------------------------------------------------
// Preparation

bool InstallMan::prepareDownloads(const std::u16string& folder) {
  meter_.setTotal(0);
  if (!isConfigValid() || catalogue_.empty()) return false;
  for (const ReleaseFile& file : catalogue_.snapshot()) {
    // A release document names each download; a name that is not a plain file name could
    // reach the installer's own files in the staging folder.
    if (file.selected && !isPlainDownloadName(file.name)) {
      core::sayProblem("the release documents name a download \"" + core::escapeControlChars(file.name) +
                       "\", which is not a plain file name; nothing is downloaded");
      return false;
    }
  }
  const auto prepared = catalogue_.prepare(
      [&](const std::string& name) { return folder.empty() ? std::u16string() : localPathOf(folder, name); },
      [](const std::string& url) { return net::probeContentLength(url); });
  meter_.setTotal(prepared.total);
  return prepared.ok;
}

std::string InstallMan::stagingProblem() const {
  for (const ReleaseFile& file : catalogue_.snapshot()) {
    if (!file.selected || file.localPath.empty()) continue;
    if (auto problem = foreignDownloadProblem(platform::toFileSystemPath(file.localPath))) return *problem;
  }
  return {};
}

std::uint64_t InstallMan::totalBytes() const { return meter_.total(); }

FolderClaim::Status InstallMan::claimInstallFolder(const std::u16string& folder, std::string& message) {
  // A claim of the folder this controller already holds would find its own locks busy.
  if (!claimedFolder_.empty() && claimedFolder_ == folder) {
    message.clear();
    return FolderClaim::Status::ready;
  }
  claimedFolder_.clear();
  folderLocks_.clear();
  FolderClaim claim = claimInstallFolders(folder);
  message = claim.message;
  if (claim.status == FolderClaim::Status::ready) {
    claimedFolder_ = folder;
    folderLocks_ = std::move(claim.locks);
  }
  return claim.status;
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping

void InstallMan::setTaskCallback(ITaskCallback* callback) { reports_.setTaskCallback(callback); }

void InstallMan::setStateCallback(download::IDownloadStateCallBack* callback) { reports_.setStateCallback(callback); }

void InstallMan::setEngineFolder(const fs::path& folder) {
  engines_.setFolder(folder);
  engines_.renew();
}

RunSettings InstallMan::runSettings(const std::u16string& dir) {
  RunSettings settings;
  settings.installDir = dir;
  settings.createPlatformShortcut = createPlatformShortcut_.load();
  settings.autoRun = autoRun_.load();
  const MapDetails map = mapDetails();
  settings.mapId = map.mapId;
  settings.downloadName = map.downloadName;
  settings.mapIconUrl = platform::utf16ToUtf8(map.mapIconUrl);
  settings.isQ9Map = map.isQ9Map;
  settings.isIndependent = map.isIndependent;
  settings.launchChannel = launchChannel();
  // Without the folder's locks another installation may be working there: the run touches
  // nothing and ends as failed.
  settings.folderClaimed = !dir.empty() && claimedFolder_ == dir;
  return settings;
}

void InstallMan::start(const std::u16string& dir) {
  // A second start while a worker runs would leave two workers on one engine: end the first.
  run_.stop();
  std::string message;
  claimInstallFolder(dir, message);
  // A stopped engine keeps its stop mark (its segments would never retry again), so every
  // installation starts on a fresh engine of the current kind.
  engines_.renew();
  runFolder_ = dir;
  run_.start(runSettings(dir));
}

void InstallMan::stop() { run_.stop(); }

InstallMan::~InstallMan() { shutdown(); }

void InstallMan::shutdown() {
  run_.stop();
  run_.setEndedCallback({});
  // The engine's threads report into this object: end them before any member goes.
  engines_.release();
  folderLocks_.clear();
  claimedFolder_.clear();
}

void InstallMan::reconnect(bool retry) {
  if (!engines_.behindKind()) {
    engines_.resume(retry);
    return;
  }
  // The current engine has given up and the next kind is due (the SDK after the external
  // program, the segmented downloader after either): restart the remaining files with it.
  run_.stop();
  engines_.renew();
  run_.start(runSettings(runFolder_));
}

// ---------------------------------------------------------------------------------------------
// Engine reports (engine threads)

void InstallMan::onStart(const std::string&) {}

void InstallMan::onProgress(int percent, int speed, const std::string& name) {
  const std::uint64_t done = catalogue_.bytesDoneWith(platform::localeToUtf16(name), percent);
  const auto report = meter_.onPercent(done, speed, catalogue_.allSelectedComplete(), platform::tickCount());
  if (report) reports_.toTask([&](ITaskCallback& task) { task.onDownloadProgress(report->percent, report->speed); });
}

void InstallMan::onProgressBytes(std::uint64_t bytes, const std::string&) {
  // An engine counts what the server sends, which may be more than was announced.
  const std::uint64_t done = addBytes(catalogue_.completedBytes(), bytes);
  const auto report = meter_.onBytes(done, catalogue_.allSelectedComplete(), platform::tickCount());
  if (report) reports_.toTask([&](ITaskCallback& task) { task.onDownloadProgress(report->percent, report->speed); });
}

void InstallMan::flushDownloadProgress() {
  const auto report = meter_.flushHeldBack(platform::tickCount());
  if (report) reports_.toTask([&](ITaskCallback& task) { task.onDownloadProgress(report->percent, report->speed); });
}

void InstallMan::onFinished(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  catalogue_.markComplete(slash == std::string::npos ? name : name.substr(slash + 1));
  run_.fileFinished();
}

void InstallMan::onConnectionLost() {
  toState([](download::IDownloadStateCallBack& state) { state.onConnectionLost(); });
}

void InstallMan::onConnectionRestored() {
  toState([](download::IDownloadStateCallBack& state) { state.onConnectionRestored(); });
}

void InstallMan::onRetrying() {
  toState([](download::IDownloadStateCallBack& state) { state.onRetrying(); });
}

void InstallMan::onEngineFailed() {
  engines_.raiseKind();
  onConnectionLost();
}

}  // namespace tocata::app
