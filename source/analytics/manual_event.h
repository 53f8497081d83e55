#pragma once
// A manual-reset event: once set it stays set until reset; waiters wake when it is set.
#include <chrono>
#include <condition_variable>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CManualEvent {
 public:
  void set() EXCLUDES(mutex_) {
    {
      platform::MutexLock lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void reset() EXCLUDES(mutex_) {
    platform::MutexLock lock(mutex_);
    set_ = false;
  }
  // True when the event is (or becomes) set within `ms` milliseconds.
  bool waitFor(int ms) EXCLUDES(mutex_) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    platform::MutexLock lock(mutex_);
    while (!set_) {
      if (changed_.wait_until(mutex_, deadline) == std::cv_status::timeout) return set_;
    }
    return true;
  }

 private:
  platform::Mutex mutex_;
  std::condition_variable_any changed_;
  bool set_ GUARDED_BY(mutex_) = false;
};

}  // namespace tocata::analytics
