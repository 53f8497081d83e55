#include "app/install_run.h"

#include <algorithm>
#include <system_error>

#include "app/download_files.h"
#include "app/file_md5.h"
#include "app/wine_setup.h"
#include "core/messages.h"
#include "core/text_util.h"
#include "platform/debug_output.h"
#include "platform/file_path.h"
#include "platform/guarded_run.h"

namespace tocata::app {
namespace fs = std::filesystem;
using platform::MutexLock;

namespace {

// Which engine fetches a file, as --verbose names it.
std::string engineName(EngineKind kind) {
  switch (kind) {
    case EngineKind::external:
      return "the external downloader";
    case EngineKind::sdk:
      return "the download library";
    case EngineKind::segmented:
      break;
  }
  return "the segmented downloader";
}

}  // namespace

const PackageOutcome* RunEnd::failedPackage() const {
  const auto failed =
      std::find_if(packages.begin(), packages.end(), [](const PackageOutcome& package) { return !package.unpacked; });
  return failed == packages.end() ? nullptr : &*failed;
}

std::string RunEnd::shortfall() const {
  switch (outcome) {
    case RunOutcome::failed:
      return problem.empty() ? std::string("the installation stopped unexpectedly") : problem;
    case RunOutcome::finished:
      if (!setup.started) return "the platform's setup program could not be run: " + setup.error;
      if (setup.exitCode != 0) {
        return "the platform's setup program failed with exit code " + std::to_string(setup.exitCode);
      }
      if (const PackageOutcome* package = failedPackage()) {
        return "the game package " + package->name + " could not be unpacked: " + package->error;
      }
      return {};
    case RunOutcome::none:
    case RunOutcome::running:
    case RunOutcome::stopped:
      return {};
  }
  return {};
}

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
  RunEnd end;
  end.outcome = RunOutcome::failed;
  end.problem = "the installation could not start a thread";
  ended(std::move(end));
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

void InstallRun::setEndedCallback(std::function<void(const RunEnd&)> callback) {
  MutexLock lock(outcomeMutex_);
  ended_ = std::move(callback);
}

RunEnd InstallRun::lastRun() const {
  MutexLock lock(outcomeMutex_);
  return lastRun_;
}

void InstallRun::run(RunSettings settings) {
  RunEnd end;
  end.outcome = RunOutcome::failed;
  // Nothing may escape a thread: an unexpected failure of any kind (out of memory, a file-system
  // error thrown by the library, a receiver that throws) ends this run as failed, which the
  // owner reports.
  platform::runGuarded(
      "install: worker",
      [&] {
        if (settings.folderClaimed) {
          end.outcome = steps(settings, end);
        } else {
          end.problem = "the installation folder is not locked for this installation";
        }
      },
      [&](const std::string& what) {
        end.outcome = RunOutcome::failed;
        end.problem = "the installation stopped unexpectedly" + (what.empty() ? std::string() : " (" + what + ")");
      });
  ended(std::move(end));
}

void InstallRun::ended(RunEnd end) {
  std::function<void(const RunEnd&)> report;
  {
    MutexLock lock(outcomeMutex_);
    lastRun_ = end;
    report = ended_;
  }
  // After the end is kept: whoever sees the outcome change finds the same end in lastRun().
  lastOutcome_.store(end.outcome);
  if (report) platform::runGuarded("install: end of the run", [&] { report(end); });
}

RunOutcome InstallRun::steps(const RunSettings& settings, RunEnd& end) {
  if (settings.installDir.empty()) {
    end.problem = "no installation folder was given";
    return RunOutcome::failed;
  }
  setupModeProblem_.clear();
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
        if (!download(work, end.problem)) return RunOutcome::failed;
        step = Step::verifying;
        break;
      case Step::verifying:
        failures = verify(work);
        step = failures.empty() ? Step::installing : Step::asking;
        break;
      case Step::asking:
        if (!ask(failures)) {
          // A "no" or a stop: the loop ends the run as stopped.
          if (stopRequested_.load()) break;
          // Nobody to ask: a damaged file is not fetched again unasked, which could go on forever.
          end.problem = "a download failed its check (" + failures.front().url +
                        ") and there was nobody to ask whether to fetch it again";
          return RunOutcome::failed;
        }
        work = std::move(failures);
        meter_.restart(catalogue_.completedBytes());
        step = Step::downloading;
        break;
      case Step::installing:
        if (!install(settings, end)) return RunOutcome::stopped;
        step = Step::done;
        break;
      case Step::done:
        break;
    }
  }
  return RunOutcome::finished;
}

bool InstallRun::download(const std::vector<ReleaseFile>& work, std::string& problem) {
  for (const ReleaseFile& file : work) {
    if (!file.selected) continue;
    if (stopRequested_.load()) return true;
    const fs::path path = platform::toFileSystemPath(file.localPath);
    written_.erase(file.localPath);
    verifiedEarlier_.erase(file.localPath);
    const StagedCheck staged = checkStagedDownload(path, file.md5, file.size);
    if (!staged.ready) {
      // A file that is not the installer's is never overwritten, taken over or deleted; a
      // download whose record cannot be written (a full disk) is not started. Either way the
      // run ends and says why.
      problem = staged.state == StagedDownload::foreign ? staged.error
                                                        : "a release file could not be saved: " + staged.error;
      return false;
    }
    std::error_code ec;
    if (staged.state == StagedDownload::verified) {
      // Verified by an earlier run and unchanged since: neither fetched nor read again.
      verifiedEarlier_.insert(file.localPath);
      catalogue_.markComplete(platform::pathToNarrow(path.filename()));
      core::sayDetail(platform::pathToNarrow(path.filename()) + " was downloaded and verified by an earlier run; it is not fetched again");
      continue;
    }
    if (staged.state == StagedDownload::partial && fs::exists(path, ec) && !hasResumeRecord(path)) {
      // Finished by an earlier run: verified below instead of fetched again.
      catalogue_.markComplete(platform::pathToNarrow(path.filename()));
      core::sayDetail(platform::pathToNarrow(path.filename()) + " was fetched whole by an earlier run; it is checked, not fetched again");
      continue;
    }
    currentDownloadOptional_.store(!file.mandatory);
    const core::TimedPhase timed("download " + platform::pathToNarrow(path.filename()));
    core::sayDetail("downloading " + platform::pathToNarrow(path.filename()) + " (" + std::to_string(file.size) + " bytes) from " +
                    file.url + " with " + engineName(engines_.isSegmented() ? EngineKind::segmented : engines_.kind()));
    const std::uint64_t before = wakeups();
    if (const auto started = engines_.start(file.url, file.localPath, file.size, file.md5)) {
      // No engine took the file, so no result will come: the run ends with the reason rather
      // than wait, or take the missing file for a damaged one.
      problem = "cannot download " + core::escapeControlChars(platform::pathToNarrow(path.filename())) + ": " + *started;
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
      const core::TimedPhase timed("verify " + platform::pathToNarrow(path.filename()));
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
        // Kept: the program may still run (its mode may allow it already); if it cannot, this is
        // the cause to name.
        setupModeProblem_ = ec ? ec.message() : std::string();
        if (ec) platform::debugOutput("install: cannot make " + platform::pathToNarrow(path) + " executable: " + ec.message());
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

bool InstallRun::install(const RunSettings& settings, RunEnd& end) {
  reports_.toTask([](ITaskCallback& task) {
    task.onDownloadProgress(90, 0);
    task.onInstallProgress(90);
  });
  InstallPhaseContext context;
  static_cast<InstallChoices&>(context) = settings;
  context.releaseFiles = catalogue_.snapshot();
  context.installDir = platform::toFileSystemPath(settings.installDir);
  context.stop = &stopRequested_;
  // Runs on this thread, inside installPhase.
  context.runSetupProgram = [this, &settings, &end](const fs::path& program) {
    const core::TimedPhase timed("setup " + platform::pathToNarrow(program.filename()));
    const SetupChoices choices{settings.installDir, settings.createPlatformShortcut, settings.autoRun};
    // Wine's preparation is a step of its own (it takes seconds); the setup program's follows.
    const auto onPreparingWine = [this, &program](bool preparing) {
      const InstallStep step = preparing ? InstallStep::preparingWine : InstallStep::setupProgram;
      const std::string subject = preparing ? std::string() : platform::pathToNarrow(program.filename());
      reports_.toTask([&](ITaskCallback& task) { task.onInstallStep(step, subject); });
    };
    SetupRun run = runPlatformSetup(
        program, choices, [this](int percent) { reportInstallProgress(percent); }, &stopRequested_, onPreparingWine);
    if (!run.started && !run.stopped && !setupModeProblem_.empty()) {
      run.error += " (it could not be made executable: " + setupModeProblem_ + ")";
    }
    end.setup = run;
    return run;
  };
  context.setCurrentDownloadOptional = [this](bool optional) { currentDownloadOptional_.store(optional); };
  context.onInstallProgress = [this](int percent) { reportInstallProgress(percent); };
  context.onInstallStep = [this](InstallStep step, const std::string& subject) {
    reports_.toTask([&](ITaskCallback& task) { task.onInstallStep(step, subject); });
  };
  context.onInstallFinished = [this] {
    reports_.toTask([](ITaskCallback& task) { task.onInstallFinished(); });
  };
  end.setup = SetupRun{};
  end.setup.error = "no platform setup program was selected";
  // A Windows setup program with no Wine to run it (or a folder it cannot be given) ends the
  // run as a setup program that could not run, before the installation phase writes anything;
  // its downloads stay for the next run.
  for (const ReleaseFile& file : context.releaseFiles) {
    if (!file.selected || file.kind != ReleaseFile::kPlatformSetup || file.localPath.empty()) continue;
    const std::string missing = windowsSetupProblem(platform::toFileSystemPath(file.localPath), settings.installDir);
    if (missing.empty()) break;
    end.setup.error = missing;
    for (const ReleaseFile& package : context.releaseFiles) {
      if (!package.selected || package.kind != ReleaseFile::kGamePackage) continue;
      end.packages.push_back({package.name, gameFolderFor(context.installDir, package), false,
                              "not installed: the platform's setup program could not be run: " + missing});
    }
    reports_.toTask([](ITaskCallback& task) { task.onInstallFinished(); });
    return true;
  }
  InstallPhaseResult result = [&] {
    const core::TimedPhase timed("installation");
    return installPhase(context);
  }();
  end.packages = std::move(result.packages);
  end.launchers = std::move(result.launchers);
  // A stop that cut the setup program or a package short leaves the installation unfinished
  // (the phase kept every download); one that came after them changes nothing.
  if (end.setup.stopped) return false;
  return end.failedPackage() == nullptr || !stopRequested_.load();
}

}  // namespace tocata::app
