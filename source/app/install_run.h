#pragma once
// One installation run on the controller's worker thread, as a sequence of steps:
//   downloading -> verifying -> (asking -> downloading again) -> installing -> done.
// Downloading hands each selected file to the current engine and waits for its completion;
// verifying checks every file's MD5 (a failure deletes the file and its resume records);
// asking offers the failed files to the window and waits for its answer (with nobody to ask the
// run ends as failed, and a "no" ends it as stopped: a damaged file is never fetched again
// unasked); installing runs the installation phase. A stop request ends the run at the next step boundary or wait, and
// during the installation phase stops the setup program or the unpacking (the run then ends as
// stopped, its downloads kept).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_slot.h"
#include "app/install_phase.h"
#include "app/progress_meter.h"
#include "app/release_catalogue.h"
#include "app/report_relay.h"
#include "app/setup_runner.h"
#include "platform/thread_annotations.h"

namespace tocata::app {

// none: no run yet; running; finished: the installation phase ran to its end (what it achieved
// is in RunEnd); stopped: a stop (or a "no" to the check-file question) ended it; failed: it
// ended on its own before or outside the installation phase.
enum class RunOutcome { none, running, finished, stopped, failed };

// How one run ended: kept once when the worker ends and handed to the ended callback, so every
// receiver reads the same facts instead of piecing them together.
struct RunEnd {
  RunOutcome outcome = RunOutcome::none;
  // The platform setup program's run (finished runs only).
  SetupRun setup;
  // What became of each selected game package, in list order (finished runs only).
  std::vector<PackageOutcome> packages;
  // Where each launcher of the installation phase went.
  std::vector<system::LauncherPlaces> launchers;
  // Why a failed run ended, when it knows; empty otherwise.
  std::string problem;

  bool setupSucceeded() const { return setup.started && setup.exitCode == 0; }
  // The first package that was not placed, or null.
  const PackageOutcome* failedPackage() const;
  // Why the installation is not whole, for the user: the setup program that could not run or
  // failed, a package that could not be unpacked, a run that failed; empty when everything
  // selected was installed, and for a run that was stopped or has not ended.
  std::string shortfall() const;
};

// What the installation phase needs to know beyond the release files; fixed when a run starts.
struct RunSettings : InstallChoices {
  std::u16string installDir;
  // The installation folder is locked for this run; without the lock the run touches nothing
  // (another installation may be working there) and ends as failed.
  bool folderClaimed = false;
};

class InstallRun {
 public:
  InstallRun(ReleaseCatalogue& catalogue, EngineSlot& engines, ReportRelay& reports, ProgressMeter& meter);
  // Stops and joins a running worker.
  ~InstallRun();
  InstallRun(const InstallRun&) = delete;
  InstallRun& operator=(const InstallRun&) = delete;

  // Starts the worker; a worker that still runs is stopped and joined first.
  void start(RunSettings settings) EXCLUDES(workerMutex_);
  // Requests the stop, wakes every wait of the worker and joins it. Called from the worker
  // itself, it only requests the stop.
  void stop() EXCLUDES(workerMutex_);
  bool stopRequested() const { return stopRequested_.load(); }

  // A file (or the engine's whole download) is complete: wakes the download wait.
  void fileFinished() EXCLUDES(waitMutex_);
  // The answer after a failed verification: true downloads the failed files again.
  void answerCheckFile(bool retry) EXCLUDES(waitMutex_);

  // False while the platform is downloaded or installed, true for a game package.
  bool currentDownloadOptional() const { return currentDownloadOptional_.load(); }

  // Called on the worker thread as its last act, with how the run ended (already kept, so
  // lastRun() gives the same).
  void setEndedCallback(std::function<void(const RunEnd&)> callback) EXCLUDES(outcomeMutex_);
  // running while a worker runs; set after the run's end is kept.
  RunOutcome lastOutcome() const { return lastOutcome_.load(); }
  // How the last run that ended went.
  RunEnd lastRun() const EXCLUDES(outcomeMutex_);

 private:
  enum class Step { downloading, verifying, asking, installing, done };

  void run(RunSettings settings);
  // The run is over: its end is kept and told to the owner.
  void ended(RunEnd end) EXCLUDES(outcomeMutex_);
  // The steps of the run; fills `end` with what the installation phase did and why a failure
  // happened.
  RunOutcome steps(const RunSettings& settings, RunEnd& end);
  // False, with the reason in `problem`, when the run cannot go on (a file in the way that is not the
  // installer's, a download whose record cannot be written, no engine to take a file).
  bool download(const std::vector<ReleaseFile>& work, std::string& problem);
  std::vector<ReleaseFile> verify(const std::vector<ReleaseFile>& work);
  // Offers the first failed file to the window and waits for the answer; false when nobody
  // could be asked, the answer was no, or the run was stopped.
  bool ask(const std::vector<ReleaseFile>& failures);
  // Runs the installation phase into `end`; false when a stop cut it short.
  bool install(const RunSettings& settings, RunEnd& end);
  void wakeAll() EXCLUDES(waitMutex_);
  std::uint64_t wakeups() EXCLUDES(waitMutex_);
  void reportInstallProgress(int percent);

  ReleaseCatalogue& catalogue_;
  EngineSlot& engines_;
  ReportRelay& reports_;
  ProgressMeter& meter_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> currentDownloadOptional_{false};
  // What the engine hashed of each file it finished in this run's last download pass, by local
  // path; the check continues from there. Touched only by the worker thread.
  std::map<std::u16string, download::WrittenPrefix> written_;
  // Downloads an earlier run verified and nothing changed since (worker thread only).
  std::set<std::u16string> verifiedEarlier_;
  // Why the verified setup program could not be made executable in this run, named when it
  // then cannot be run; empty when it could (worker thread only).
  std::string setupModeProblem_;
  std::atomic<RunOutcome> lastOutcome_{RunOutcome::none};

  platform::Mutex workerMutex_;
  std::thread worker_ GUARDED_BY(workerMutex_);

  // The download wait and the check-file answer wait share one lock.
  platform::Mutex waitMutex_;
  std::condition_variable_any woken_;
  std::uint64_t wakeups_ GUARDED_BY(waitMutex_) = 0;  // bumped by every completion and wake-up
  bool answered_ GUARDED_BY(waitMutex_) = false;

  mutable platform::Mutex outcomeMutex_;
  std::function<void(const RunEnd&)> ended_ GUARDED_BY(outcomeMutex_);
  RunEnd lastRun_ GUARDED_BY(outcomeMutex_);
};

}  // namespace tocata::app
