#include "analytics/sdk_thread.h"

#include <system_error>

#include "analytics/sdk_log.h"
#include "platform/guarded_run.h"

namespace tocata::analytics {

CSdkThread::CSdkThread(CThreadTracker& tracker, std::function<void()> body)
    : finished_(std::make_shared<CManualEvent>()) {
  tracker.enter();
  try {
    thread_ = std::thread([finished = finished_, &tracker, body = std::move(body)]() mutable {
      // Nothing leaves the thread: a body that throws ends as if it had returned.
      platform::runGuarded("analytics: thread", body, [](const std::string& what) {
        logLine("Error: CSdkThread the thread's work failed: %s", what.c_str());
      });
      body = nullptr;  // destroy the captures while the thread still counts as running
      finished->set();
      tracker.leave();
    });
    started_ = true;
  } catch (const std::system_error& e) {
    // No thread to be had: the body never runs (its captures are already gone) and nobody
    // waits for it; the SDK goes on without this thread's work.
    logLine("Error: CSdkThread no thread could be made: %s", e.what());
    finished_->set();
    tracker.leave();
  }
}

CSdkThread::~CSdkThread() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() != std::this_thread::get_id() && finished_->waitFor(0)) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool CSdkThread::waitFor(int ms) { return finished_->waitFor(ms); }

bool CSdkThread::isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

}  // namespace tocata::analytics
