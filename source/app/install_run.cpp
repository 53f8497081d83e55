#include "app/install_run.h"

#include <algorithm>
#include <system_error>

#include "app/download_files.h"
#include "app/file_md5.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/debug_output.h"
#include "platform/file_path.h"
#include "platform/guarded_run.h"

namespace tocata::app {
namespace fs = std::filesystem;
using platform::MutexLock;

InstallRun::InstallRun(ReleaseCatalogue& catalogue, EngineSlot& engines, ReportRelay& reports, ProgressMeter& meter)
    : catalogue_(catalogue), engines_(engines), reports_(reports), meter_(meter) {}

InstallRun::~InstallRun() { stop(); }

void InstallRun::start(RunSettings settings) {
  stop();
  stopRequested_.store(false);
  lastOutcome_.store(RunOutcome::running);
  {
    MutexLock lock(workerMutex_);
    try {
      worker_ = std::thread([this, settings = std::move(settings)]() mutable { run(std::move(settings)); });
      return;
    } catch (const std::system_error& e) {
      platform::debugOutput(std::string("install: no thread for the worker: ") + e.what());
    }
  }
  // No thread for the worker: the run ends as failed at once, told like any failed run.
  ended(RunOutcome::failed);
}

void InstallRun::stop() {
  stopRequested_.store(true);
  wakeAll();
  std::thread worker;
  {
    MutexLock lock(workerMutex_);
    worker = std::move(worker_);
  }
  if (!worker.joinable()) return;
  if (worker.get_id() == std::this_thread::get_id()) {
    worker.detach();  // called from the worker itself: it is on its way out already
  } else {
    worker.join();
  }
}

void InstallRun::wakeAll() {
  {
    MutexLock lock(waitMutex_);
    ++wakeups_;
    answered_ = true;
  }
  woken_.notify_all();
}

void InstallRun::fileFinished() {
  {
    MutexLock lock(waitMutex_);
    ++wakeups_;
  }
  woken_.notify_all();
}

void InstallRun::answerCheckFile(bool retry) {
  if (!retry) stopRequested_.store(true);
  {
    MutexLock lock(waitMutex_);
    answered_ = true;
  }
  woken_.notify_all();
}

std::uint64_t InstallRun::wakeups() {
  MutexLock lock(waitMutex_);
  return wakeups_;
}

void InstallRun::setEndedCallback(std::function<void(RunOutcome)> callback) {
  MutexLock lock(outcomeMutex_);
  ended_ = std::move(callback);
}

SetupRun InstallRun::lastSetupRun() const {
  MutexLock lock(outcomeMutex_);
  return lastSetupRun_;
}

std::vector<PackageOutcome> InstallRun::lastPackageOutcomes() const {
  MutexLock lock(outcomeMutex_);
  return lastPackages_;
}

std::vector<system::LauncherPlaces> InstallRun::lastLaunchers() const {
  MutexLock lock(outcomeMutex_);
  return lastLaunchers_;
}

void InstallRun::run(RunSettings settings) {
  RunOutcome outcome = RunOutcome::failed;
  // Nothing may escape a thread: an unexpected failure of any kind (out of memory, a file-system
  // error thrown by the library, a receiver that throws) ends this run as failed, which the
  // owner reports.
  platform::runGuarded(
      "install: worker", [&] { outcome = settings.folderClaimed ? steps(settings) : RunOutcome::failed; },
      [&](const std::string&) { outcome = RunOutcome::failed; });
  ended(outcome);
}

void InstallRun::ended(RunOutcome outcome) {
  lastOutcome_.store(outcome);
  std::function<void(RunOutcome)> report;
  {
    MutexLock lock(outcomeMutex_);
    report = ended_;
  }
  if (report) platform::runGuarded("install: end of the run", [&] { report(outcome); });
}

RunOutcome InstallRun::steps(const RunSettings& settings) {
  if (settings.installDir.empty()) return RunOutcome::failed;
  std::vector<ReleaseFile> work = catalogue_.snapshot();
  std::vector<ReleaseFile> failures;
  Step step = Step::downloading;
  while (step != Step::done) {
    if (stopRequested_.load()) {
      engines_.stop();
      return RunOutcome::stopped;
    }
    switch (step) {
      case Step::downloading:
        if (!download(work)) return RunOutcome::failed;
        step = Step::verifying;
        break;
      case Step::verifying:
        failures = verify(work);
        step = failures.empty() ? Step::installing : Step::asking;
        break;
      case Step::asking:
        ask(failures);
        // Whatever the answer, the failed files are fetched again unless the run was stopped,
        // which the loop sees first.
        work = std::move(failures);
        meter_.restart(catalogue_.completedBytes());
        step = Step::downloading;
        break;
      case Step::installing:
        if (!install(settings)) return RunOutcome::stopped;
        step = Step::done;
        break;
      case Step::done:
        break;
    }
  }
  return RunOutcome::finished;
}

bool InstallRun::download(const std::vector<ReleaseFile>& work) {
  for (const ReleaseFile& file : work) {
    if (!file.selected) continue;
    if (stopRequested_.load()) return true;
    const fs::path path = platform::toFileSystemPath(file.localPath);
    written_.erase(file.localPath);
    verifiedEarlier_.erase(file.localPath);
    const StagedCheck staged = checkStagedDownload(path, file.md5, file.size);
    if (!staged.ready) {
      // Never overwritten, taken over or deleted: the run ends and says why.
      core::sayProblem(staged.error);
      return false;
    }
    std::error_code ec;
    if (staged.state == StagedDownload::verified) {
      // Verified by an earlier run and unchanged since: neither fetched nor read again.
      verifiedEarlier_.insert(file.localPath);
      catalogue_.markComplete(path.filename().string());
      continue;
    }
    if (staged.state == StagedDownload::partial && fs::exists(path, ec) && !hasResumeRecord(path)) {
      // Finished by an earlier run: verified below instead of fetched again.
      catalogue_.markComplete(path.filename().string());
      continue;
    }
    currentDownloadOptional_.store(!file.mandatory);
    const core::TimedPhase timed("download " + path.filename().string());
    const std::uint64_t before = wakeups();
    if (const auto problem = engines_.start(file.url, file.localPath, file.size, file.md5)) {
      // No engine took the file, so no result will come: the run ends with the reason rather
      // than wait, or take the missing file for a damaged one.
      core::sayProblem("cannot download " + core::escapeControlChars(path.filename().string()) + ": " + *problem);
      return false;
    }
    {
      MutexLock lock(waitMutex_);
      while (wakeups_ == before && !stopRequested_.load()) woken_.wait(waitMutex_);
    }
    // Only a completion wakes the wait without a stop.
    if (stopRequested_.load()) return true;
    if (auto prefix = engines_.writtenPrefix(file.localPath)) written_.insert_or_assign(file.localPath, std::move(*prefix));
  }
  return true;
}

std::vector<ReleaseFile> InstallRun::verify(const std::vector<ReleaseFile>& work) {
  std::vector<ReleaseFile> failures;
  for (const ReleaseFile& file : work) {
    if (!file.selected) continue;
    if (stopRequested_.load()) break;
    const fs::path path = platform::toFileSystemPath(file.localPath);
    const bool matches = verifiedEarlier_.count(file.localPath) != 0 || [&] {
      const core::TimedPhase timed("verify " + path.filename().string());
      const auto prefix = written_.find(file.localPath);
      return fileMatchesMd5(path, file.md5, prefix == written_.end() ? nullptr : &prefix->second);
    }();
    written_.erase(file.localPath);
    if (matches && !verifiedEarlier_.count(file.localPath)) recordVerified(path);
    verifiedEarlier_.erase(file.localPath);
    if (matches) {
      // Only a program whose digest matched may ever be run.
      if (file.kind == ReleaseFile::kPlatformSetup) {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                        fs::perm_options::add, ec);
      }
      continue;
    }
    removeDownload(path);
    failures.push_back(file);
    catalogue_.markIncomplete(file.localPath);
  }
  return failures;
}

bool InstallRun::ask(const std::vector<ReleaseFile>& failures) {
  {
    MutexLock lock(waitMutex_);
    answered_ = false;
  }
  bool asked = false;
  reports_.toTask([&](ITaskCallback& task) {
    task.onCheckFileError(failures.front().url);
    asked = true;
  });
  if (!asked) return false;
  MutexLock lock(waitMutex_);
  while (!answered_ && !stopRequested_.load()) woken_.wait(waitMutex_);
  return !stopRequested_.load();
}

void InstallRun::reportInstallProgress(int percent) {
  reports_.toTask([percent](ITaskCallback& task) { task.onInstallProgress(percent); });
}

bool InstallRun::install(const RunSettings& settings) {
  reports_.toTask([](ITaskCallback& task) {
    task.onDownloadProgress(90, 0);
    task.onInstallProgress(90);
  });
  const std::vector<std::u16string> arguments =
      setupArguments(settings.installDir, settings.createPlatformShortcut, settings.autoRun);

  InstallPhaseContext context;
  static_cast<InstallChoices&>(context) = settings;
  context.releaseFiles = catalogue_.snapshot();
  context.installDir = platform::toFileSystemPath(settings.installDir);
  context.stop = &stopRequested_;
  context.runSetupProgram = [this, &arguments](const fs::path& program) {
    const core::TimedPhase timed("setup " + program.filename().string());
    const SetupRun run =
        runSetupProgram(program, arguments, [this](int percent) { reportInstallProgress(percent); }, &stopRequested_);
    MutexLock lock(outcomeMutex_);
    lastSetupRun_ = run;
    return run;
  };
  context.setCurrentDownloadOptional = [this](bool optional) { currentDownloadOptional_.store(optional); };
  context.onInstallProgress = [this](int percent) { reportInstallProgress(percent); };
  context.onInstallFinished = [this] {
    reports_.toTask([](ITaskCallback& task) { task.onInstallFinished(); });
  };
  {
    MutexLock lock(outcomeMutex_);
    lastSetupRun_ = SetupRun{};
    lastSetupRun_.error = "no platform setup program was selected";
  }
  const InstallPhaseResult result = [&] {
    const core::TimedPhase timed("installation");
    return installPhase(context);
  }();
  MutexLock lock(outcomeMutex_);
  lastPackages_ = result.packages;
  lastLaunchers_ = result.launchers;
  // A stop that cut the setup program or a package short leaves the installation unfinished
  // (the phase kept every download); one that came after them changes nothing.
  if (lastSetupRun_.stopped) return false;
  const bool allPlaced = std::all_of(result.packages.begin(), result.packages.end(),
                                     [](const PackageOutcome& package) { return package.unpacked; });
  return allPlaced || !stopRequested_.load();
}

}  // namespace tocata::app
