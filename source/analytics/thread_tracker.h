#pragma once
// Counts the SDK threads of one SDK object that are still running, so that an SDK object that
// is destroyed (in tests) can wait until none of its threads touches it any more.
#include <condition_variable>
#include <mutex>

namespace tocata::analytics {

class CThreadTracker {
 public:
  void enter() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void leave() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  void waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace tocata::analytics
