// InstallMan as the install controller: preparation of local paths and sizes, the worker that
// downloads, verifies and hands over to the installation, the engine factory, and the
// callbacks through which the engines report.
#include <filesystem>
#include <shared_mutex>
#include <system_error>

#include "analytics/installer_analytics.h"
#include "app/file_md5.h"
#include "app/install_folder.h"
#include "app/install_man.h"
#include "app/install_phase.h"
#include "app/setup_runner.h"
#include "core/flavour.h"
#include "download/c_aria2_download.h"
#include "download/c_orbit_download.h"
#include "download/downloader.h"
#include "net/probes.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace tocata::app {
namespace fs = std::filesystem;

namespace {

// Resume records of the engines: a file that has one beside it is not finished yet.
constexpr const char* kResumeSuffixes[] = {".cfg", ".aria2"};

bool hasResumeRecord(const fs::path& path) {
  std::error_code ec;
  for (const char* suffix : kResumeSuffixes) {
    if (fs::exists(path.string() + suffix, ec)) return true;
  }
  return false;
}

}  // namespace

std::u16string InstallMan::localPathOf(const std::u16string& dir, const std::string& name) {
  const fs::path folder = stagingFolderOf(dir);
  if (folder.empty()) return {};
  return platform::localeToUtf16((folder / name).string());
}

bool InstallMan::removeDownload(const std::u16string& localPath) {
  if (localPath.empty()) return true;
  const std::string path = platform::utf16ToLocale(localPath);
  bool ok = true;
  std::error_code ec;
  fs::remove(path, ec);
  ok = ok && !ec;
  for (const char* suffix : kResumeSuffixes) {
    fs::remove(path + suffix, ec);
    ok = ok && !ec;
  }
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Preparation

bool InstallMan::prepareDownloads(const std::u16string& folder) {
  meter_.setTotal(0);
  if (!isConfigValid() || releaseFiles.empty()) return false;
  std::uint64_t total = 0;
  std::lock_guard lock(releaseFilesLock);
  for (ReleaseFile& file : releaseFiles) {
    if (!file.selected) continue;
    if (!folder.empty()) file.localPath = localPathOf(folder, file.name);
    if (file.size == 0 && !file.url.empty()) file.size = net::probeContentLength(file.url);
    total = addBytes(total, file.size);
    if (file.size == 0) {
      meter_.setTotal(total);
      return false;
    }
  }
  meter_.setTotal(total);
  return true;
}

std::uint64_t InstallMan::totalBytes() const { return meter_.total(); }

void InstallMan::setGameSelected(bool selected) {
  std::lock_guard lock(releaseFilesLock);
  for (ReleaseFile& file : releaseFiles) {
    if (!file.mandatory) file.selected = selected;
  }
}

// ---------------------------------------------------------------------------------------------
// Engines

void InstallMan::createDownloadEngine() {
  std::error_code ec;
  // An unreadable working directory leaves the folder empty: then no helper is found and the
  // segmented downloader does the work.
  const fs::path folder = engineFolder_.empty() ? fs::current_path(ec) : engineFolder_;
  std::unique_ptr<download::IDownload> next;
  bool segmented = false;
  const int kind = downloadEngineKind.load();
  if (kind == 0 && fs::exists(folder / download::CAria2Download::kProgramName, ec)) {
    next = std::make_unique<download::CAria2Download>(this, this, folder);
  } else if (kind == 1 && fs::exists(folder / "HalyardOrbit.dll", ec)) {
    next = std::make_unique<download::COrbitDownload>(this, this, folder);
  } else {
    next = std::make_unique<download::Downloader>(this, this);
    segmented = true;
  }
  std::unique_ptr<download::IDownload> previous;
  {
    std::lock_guard lock(engineMutex_);
    previous = std::move(engine_);
    engine_ = std::move(next);
    engineIsSegmented_ = segmented;
  }
  // The old engine's destructor joins its threads, which may still report: destroy it outside
  // the lock so those reports cannot wait on it.
  previous.reset();
}

void InstallMan::setEngineFolder(const std::filesystem::path& folder) {
  engineFolder_ = folder;
  createDownloadEngine();
}

bool InstallMan::engineIsSegmented() {
  std::lock_guard lock(engineMutex_);
  return engineIsSegmented_;
}

int InstallMan::connectionCount() {
  std::lock_guard lock(engineMutex_);
  return engine_ ? engine_->connectionCount() : 0;
}

// ---------------------------------------------------------------------------------------------
// Starting and stopping

// Setting a receiver waits for every report in flight to the old one, so a window (or anything
// else) that clears its receiver can be destroyed right after: no engine thread is still in it.
void InstallMan::setTaskCallback(download::ITaskCallback* callback) {
  std::unique_lock lock(callbackMutex_);
  taskCallback_ = callback;
}

void InstallMan::setStateCallback(download::IDownloadStateCallBack* callback) {
  std::unique_lock lock(callbackMutex_);
  stateCallback_ = callback;
}

template <typename Report>
void InstallMan::toTask(Report&& report) {
  std::shared_lock lock(callbackMutex_);
  if (taskCallback_) report(*taskCallback_);
}

template <typename Report>
void InstallMan::toState(Report&& report) {
  std::shared_lock lock(callbackMutex_);
  if (stateCallback_ && !stopRequested.load()) report(*stateCallback_);
}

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

void InstallMan::start(const std::u16string& dir) {
  // A second start while a worker runs would leave two workers on one engine: end the first.
  stop();
  std::string message;
  // A failed claim ends the worker at once (see runInstallSteps).
  claimInstallFolder(dir, message);
  // A stopped engine keeps its stop mark (its segments would never retry again), so every
  // installation starts on a fresh engine of the current kind.
  createDownloadEngine();
  installDir = dir;
  startWorker(dir);
}

void InstallMan::startWorker(const std::u16string& dir) {
  stopRequested.store(false);
  lastOutcome_.store(RunOutcome::running);
  const bool claimed = !dir.empty() && claimedFolder_ == dir;
  std::lock_guard lock(workerMutex_);
  workerThread_ = std::thread([this, dir, claimed] { runInstall(dir, claimed); });
}

void InstallMan::wakeWorker() {
  {
    std::lock_guard lock(downloadLock_);
    ++downloadWakeups_;
  }
  downloadDone_.notify_all();
  {
    std::lock_guard lock(answerLock_);
    answered_ = true;
  }
  answerCond_.notify_all();
}

InstallMan::~InstallMan() { shutdown(); }

void InstallMan::shutdown() {
  stop();
  setWorkerEndedCallback({});
  // The engine's threads report into this object's members: end them before any member goes.
  std::unique_ptr<download::IDownload> engine;
  {
    std::lock_guard lock(engineMutex_);
    engine = std::move(engine_);
  }
  engine.reset();
  folderLocks_.clear();
  claimedFolder_.clear();
}

void InstallMan::stop() {
  stopRequested.store(true);
  wakeWorker();
  std::thread worker;
  {
    std::lock_guard lock(workerMutex_);
    worker = std::move(workerThread_);
  }
  if (worker.joinable()) {
    if (worker.get_id() == std::this_thread::get_id()) {
      worker.detach();  // called from the worker itself: it is on its way out already
    } else {
      worker.join();
    }
  }
}

void InstallMan::reconnect(bool retry) {
  if (downloadEngineKind.load() < 2 || engineIsSegmented()) {
    std::lock_guard lock(engineMutex_);
    if (engine_) engine_->resume(retry);
    return;
  }
  // The engines before the segmented downloader have given up: restart the remaining files
  // with a new engine.
  stop();
  createDownloadEngine();
  startWorker(installDir);
}

void InstallMan::answerCheckFile(bool retry) {
  if (!retry) stopRequested.store(true);
  {
    std::lock_guard lock(answerLock_);
    answered_ = true;
  }
  answerCond_.notify_all();
}

InstallMan::RunOutcome InstallMan::lastOutcome() const { return lastOutcome_.load(); }

void InstallMan::setWorkerEndedCallback(std::function<void(RunOutcome)> callback) {
  std::lock_guard lock(outcomeMutex_);
  workerEnded_ = std::move(callback);
}

SetupRun InstallMan::lastSetupRun() {
  std::lock_guard lock(outcomeMutex_);
  return lastSetupRun_;
}

// ---------------------------------------------------------------------------------------------
// The worker

void InstallMan::runInstall(std::u16string dir, bool folderClaimed) {
  RunOutcome outcome = RunOutcome::failed;
  try {
    // Without the folder's locks another installation may be working there: touch nothing.
    if (folderClaimed) outcome = runInstallSteps(dir);
  } catch (const std::exception&) {
    // Nothing may escape a thread: an unexpected failure (out of memory, a file-system error
    // thrown by the library) ends this run as failed, which the owner reports.
    outcome = RunOutcome::failed;
  }
  lastOutcome_.store(outcome);
  std::function<void(RunOutcome)> ended;
  {
    std::lock_guard lock(outcomeMutex_);
    ended = workerEnded_;
  }
  if (ended) ended(outcome);
}

InstallMan::RunOutcome InstallMan::runInstallSteps(const std::u16string& dir) {
  if (dir.empty()) return RunOutcome::failed;
  std::vector<ReleaseFile> work;
  {
    std::lock_guard lock(releaseFilesLock);
    work = releaseFiles;
  }

  while (!stopRequested.load()) {
    downloadPhase(work);
    std::vector<ReleaseFile> failures = verificationPhase(work);
    if (failures.empty()) break;
    bool asked = false;
    if (!stopRequested.load()) {
      {
        std::lock_guard lock(answerLock_);
        answered_ = false;
      }
      toTask([&](download::ITaskCallback& task) {
        task.onCheckFileError(failures.front().url);
        asked = true;
      });
    }
    if (asked) {
      std::unique_lock lock(answerLock_);
      answerCond_.wait(lock, [this] { return answered_ || stopRequested.load(); });
    }
    work = std::move(failures);
    meter_.restart(completedBytes());
  }

  if (stopRequested.load()) {
    std::lock_guard lock(engineMutex_);
    if (engine_) engine_->stop();
    return RunOutcome::stopped;
  }

  toTask([](download::ITaskCallback& task) {
    task.onDownloadProgress(90, 0);
    task.onInstallProgress(90);
  });
  std::u16string withSlash = dir;
  if (withSlash.empty() || withSlash.back() != u'/') withSlash += u'/';
  installDirWithSlash = withSlash;
  const std::vector<std::u16string> arguments = setupArguments(dir, createPlatformShortcut.load(), autoRun.load());
  installPhase(arguments, installDirWithSlash);
  return RunOutcome::finished;
}

void InstallMan::downloadPhase(const std::vector<ReleaseFile>& work) {
  for (const ReleaseFile& file : work) {
    if (!file.selected) continue;
    if (stopRequested.load()) return;
    const fs::path path(platform::utf16ToLocale(file.localPath));
    std::error_code ec;
    if (fs::exists(path, ec) && !hasResumeRecord(path)) {
      // Left by an earlier run: verified below instead of fetched again.
      markComplete(path.filename().string());
      continue;
    }
    currentDownloadOptional.store(!file.mandatory);
    std::uint64_t generation = 0;
    {
      std::lock_guard lock(downloadLock_);
      generation = downloadWakeups_;
    }
    {
      std::lock_guard lock(engineMutex_);
      if (!engine_) return;
      engine_->start(file.url, file.localPath, file.size, file.md5);
    }
    std::unique_lock lock(downloadLock_);
    downloadDone_.wait(lock, [&] { return downloadWakeups_ != generation || stopRequested.load(); });
  }
}

std::vector<ReleaseFile> InstallMan::verificationPhase(const std::vector<ReleaseFile>& work) {
  std::vector<ReleaseFile> failures;
  for (const ReleaseFile& file : work) {
    if (!file.selected) continue;
    if (stopRequested.load()) break;
    const fs::path path(platform::utf16ToLocale(file.localPath));
    if (fileMatchesMd5(path, file.md5)) {
      // Only a program whose digest matched may ever be run.
      if (file.kind == ReleaseFile::kPlatformSetup) {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
      }
      continue;
    }
    removeDownload(file.localPath);
    failures.push_back(file);
    std::lock_guard lock(releaseFilesLock);
    for (ReleaseFile& entry : releaseFiles) {
      if (entry.localPath == file.localPath) entry.complete = false;
    }
  }
  return failures;
}

void InstallMan::markComplete(const std::string& name) {
  std::lock_guard lock(releaseFilesLock);
  for (ReleaseFile& file : releaseFiles) {
    if (file.name == name) {
      file.complete = true;
      return;
    }
  }
}

std::uint64_t InstallMan::completedBytes() {
  std::lock_guard lock(releaseFilesLock);
  std::uint64_t done = 0;
  for (const ReleaseFile& file : releaseFiles) {
    if (file.complete) done += file.size;
  }
  return done;
}

bool InstallMan::allSelectedComplete() {
  std::lock_guard lock(releaseFilesLock);
  for (const ReleaseFile& file : releaseFiles) {
    if (file.selected && !file.complete) return false;
  }
  return true;
}

void InstallMan::reportInstallProgress(int percent) {
  toTask([percent](download::ITaskCallback& task) { task.onInstallProgress(percent); });
}

void InstallMan::installPhase(const std::vector<std::u16string>& arguments, const std::u16string& dirWithSlash) {
  InstallPhaseContext context;
  {
    std::lock_guard lock(releaseFilesLock);
    context.releaseFiles = releaseFiles;
  }
  std::u16string dir = dirWithSlash;
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  context.installDir = fs::path(platform::utf16ToLocale(dir));
  context.createPlatformShortcut = createPlatformShortcut.load();
  context.autoRun = autoRun.load();
  context.mapId = mapId;
  context.downloadName = downloadName;
  context.mapIconUrl = platform::utf16ToUtf8(mapIconUrl);
  context.isQ9Map = isQ9Map;
  context.isIndependent = isIndependent;
  context.launchChannel = launchChannel();
  context.runSetupProgram = [this, &arguments](const fs::path& program) {
    const SetupRun run = runSetupProgram(program, arguments, [this](int percent) { reportInstallProgress(percent); });
    std::lock_guard lock(outcomeMutex_);
    lastSetupRun_ = run;
    return run;
  };
  context.setCurrentDownloadOptional = [this](bool optional) { currentDownloadOptional.store(optional); };
  context.onInstallProgress = [this](int percent) { reportInstallProgress(percent); };
  context.onInstallFinished = [this] {
    toTask([](download::ITaskCallback& task) { task.onInstallFinished(); });
  };
  {
    std::lock_guard lock(outcomeMutex_);
    lastSetupRun_ = SetupRun{};
    lastSetupRun_.error = "no platform setup program was selected";
  }
  const InstallPhaseResult result = app::installPhase(context);
  std::lock_guard lock(outcomeMutex_);
  lastPackages_ = result.packages;
}

std::vector<PackageOutcome> InstallMan::lastPackageOutcomes() {
  std::lock_guard lock(outcomeMutex_);
  return lastPackages_;
}

// ---------------------------------------------------------------------------------------------
// Engine callbacks (engine threads)

void InstallMan::onStart(const std::string&) {}

void InstallMan::onProgress(int percent, int speed, const std::string& name) {
  std::uint64_t done = 0;
  {
    const std::u16string path = platform::localeToUtf16(name);
    std::lock_guard lock(releaseFilesLock);
    bool counted = false;
    for (const ReleaseFile& file : releaseFiles) {
      if (file.complete) done += file.size;
      if (!counted && file.localPath == path) {
        counted = true;
        if (!file.complete) done += static_cast<std::uint64_t>(static_cast<double>(file.size) * percent / 100.0);
      }
    }
  }
  const auto report = meter_.onPercent(done, speed, allSelectedComplete(), platform::tickCount());
  if (report) toTask([&](download::ITaskCallback& task) { task.onDownloadProgress(report->percent, report->speed); });
}

void InstallMan::onProgressBytes(std::uint64_t bytes, const std::string&) {
  const std::uint64_t done = completedBytes() + bytes;
  const auto report = meter_.onBytes(done, allSelectedComplete(), platform::tickCount());
  if (report) toTask([&](download::ITaskCallback& task) { task.onDownloadProgress(report->percent, report->speed); });
}

void InstallMan::onFinished(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  markComplete(slash == std::string::npos ? name : name.substr(slash + 1));
  {
    std::lock_guard lock(downloadLock_);
    ++downloadWakeups_;
  }
  downloadDone_.notify_all();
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
  downloadEngineKind.fetch_add(1);
  onConnectionLost();
}

}  // namespace tocata::app
