#pragma once
// The installation without a window: the same steps the window takes (map request,
// configuration, space check, folder, preparation, start), with the controller's reports drawn
// as a progress line and its questions answered by the command line's retry budget.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/install_man.h"
#include "download/i_download_state_callback.h"
#include "app/i_task_callback.h"
#include "platform/thread_annotations.h"
#include "startup/progress_line.h"
#include "startup/unattended_options.h"

namespace tocata::startup {

class UnattendedInstall final : public app::ITaskCallback, public download::IDownloadStateCallBack {
 public:
  UnattendedInstall(app::InstallMan& man, UnattendedOptions options);
  ~UnattendedInstall();
  UnattendedInstall(const UnattendedInstall&) = delete;
  UnattendedInstall& operator=(const UnattendedInstall&) = delete;

  // Runs the installation to its end and returns the process exit code. Every failure prints
  // one line on standard error saying what happened and what to do. A stop is what
  // platform::interruptRequested() says; the caller has caught the signals
  // (platform::catchInterrupts).
  int run();

  // ITaskCallback and IDownloadStateCallBack: called on the controller's and engines' threads;
  // they only queue an event for run()'s loop, as the window posts messages to itself.
  void onDownloadProgress(int percent, int speed) override;
  void onInstallProgress(int percent) override;
  void onInstallFinished() override;
  void onCheckFileError(const std::string& url) override;
  void onInstallStep(app::InstallStep step, const std::string& subject) override;
  void onConnectionLost() override;
  void onConnectionRestored() override;
  void onRetrying() override;
  void onEngineFailed() override;

 private:
  struct Event {
    enum Kind { downloadProgress, installProgress, installStep, finished, checkFileError, connectionLost, workerEnded };
    Kind kind = downloadProgress;
    int percent = 0;
    int speed = 0;
    std::string url;
    app::InstallStep step = app::InstallStep::setupProgram;  // installStep: which, and on what
    std::string subject;
    app::RunEnd end;  // workerEnded: how the run ended
  };

  int prepareAndStart();
  int checkFreeSpace(std::uint64_t needed);
  int loop() EXCLUDES(mutex_);
  void post(Event event) EXCLUDES(mutex_);
  bool restart();  // the window's "retry": prepare and start anew
  // Waits for the next event until the progress line's next redraw is due; nullopt when the
  // time came first.
  std::optional<Event> nextEvent() EXCLUDES(mutex_);
  void endProgressLine();
  // Every line of ours goes through say: control characters in it are shown escaped.
  void say(const std::string& message);
  int fail(int code, const std::string& message);
  // The worker finished: the setup program's outcome, then finish(end, launch).
  int installed(const app::RunEnd& end, bool launch);
  // Reports the packages and the launchers and, when `launch`, starts the platform.
  int finish(const app::RunEnd& end, bool launch);

  app::InstallMan& man_;
  const UnattendedOptions options_;
  std::u16string folder_;
  ProgressLine progress_;  // drawn on run()'s thread only
  int connectionLosses_ = 0;   // since the last restart
  int retriesLeft_ = 0;        // manual retries (restarts after the automatic budget)
  int verifyRetriesLeft_ = 0;  // downloads again after a failed check

  platform::Mutex mutex_;
  std::condition_variable_any wake_;
  std::deque<Event> events_ GUARDED_BY(mutex_);
};

}  // namespace tocata::startup
