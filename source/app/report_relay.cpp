/*
 * Swaps a receiver under the lock, then waits until in-flight deliveries end.
 */
#include "app/report_relay.h"

namespace tocata::app {

using platform::MutexLock;

void ReportRelay::setTaskCallback(ITaskCallback* callback) {
  MutexLock lock(mutex_);
  task_ = callback;
  waitUntilIdle();
}

void ReportRelay::setStateCallback(download::IDownloadStateCallBack* callback) {
  MutexLock lock(mutex_);
  state_ = callback;
  waitUntilIdle();
}

void ReportRelay::done() {
  {
    MutexLock lock(mutex_);
    --inFlight_;
  }
  idle_.notify_all();
}

// Runs with mutex_ held; each wait releases the lock so that done can lower the count.
void ReportRelay::waitUntilIdle() {
  while (inFlight_ != 0) idle_.wait(mutex_);
}

}  // namespace tocata::app
