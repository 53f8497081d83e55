#include "analytics/sdk_thread.h"

namespace tocata::analytics {

CSdkThread::CSdkThread(CThreadTracker& tracker, std::function<void()> body)
    : finished_(std::make_shared<CManualEvent>()) {
  tracker.enter();
  thread_ = std::thread([finished = finished_, &tracker, body = std::move(body)]() mutable {
    body();
    body = nullptr;  // destroy the captures while the thread still counts as running
    finished->set();
    tracker.leave();
  });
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
