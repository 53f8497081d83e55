#pragma once
// Counts the SDK threads of one SDK object that are still running, so that an SDK object that
// is destroyed (in tests) can wait until none of its threads touches it any more.
#include <chrono>
#include <condition_variable>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CThreadTracker {
 public:
  void enter() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    ++running_;
  }
  void leave() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  void waitIdle() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    while (running_ != 0) idle_.wait(mutex_);
  }
  // True when no thread runs, waiting up to `limit` for that.
  bool waitIdleFor(std::chrono::milliseconds limit) EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    platform::MutexLock lock(mutex_);
    while (running_ != 0) {
      if (idle_.wait_until(mutex_, deadline) == std::cv_status::timeout) return running_ == 0;
    }
    return true;
  }

 private:
  platform::Mutex mutex_;
  std::condition_variable_any idle_;
  int running_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tocata::analytics
