#pragma once
// The controller's two receivers of reports (the window or the unattended install): progress
// and task events, and connection state. A report is delivered without any lock held: the
// receiver is taken under the lock and counted as in use, the call runs, then the count drops.
// Replacing a receiver waits until no report is in flight, so a receiver that was cleared can
// be destroyed right away: nothing calls it again. Never replace a receiver from inside a report.
#include <condition_variable>

#include "app/i_task_callback.h"
#include "download/i_download_state_callback.h"
#include "platform/thread_annotations.h"

namespace tocata::app {

class ReportRelay {
 public:
  void setTaskCallback(ITaskCallback* callback) EXCLUDES(mutex_);
  void setStateCallback(download::IDownloadStateCallBack* callback) EXCLUDES(mutex_);

  template <typename Report>
  void toTask(Report&& report) EXCLUDES(mutex_) {
    ITaskCallback* receiver = nullptr;
    {
      platform::MutexLock lock(mutex_);
      receiver = task_;
      if (receiver) ++inFlight_;
    }
    if (!receiver) return;
    const InFlight counted{*this};
    report(*receiver);
  }

  template <typename Report>
  void toState(Report&& report) EXCLUDES(mutex_) {
    download::IDownloadStateCallBack* receiver = nullptr;
    {
      platform::MutexLock lock(mutex_);
      receiver = state_;
      if (receiver) ++inFlight_;
    }
    if (!receiver) return;
    const InFlight counted{*this};
    report(*receiver);
  }

 private:
  // Ends a delivery counted in inFlight_, however the report returns.
  struct InFlight {
    ReportRelay& relay;
    ~InFlight() { relay.done(); }
  };
  void done() EXCLUDES(mutex_);
  void waitUntilIdle() REQUIRES(mutex_);

  platform::Mutex mutex_;
  std::condition_variable_any idle_;
  ITaskCallback* task_ GUARDED_BY(mutex_) = nullptr;
  download::IDownloadStateCallBack* state_ GUARDED_BY(mutex_) = nullptr;
  int inFlight_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tocata::app
