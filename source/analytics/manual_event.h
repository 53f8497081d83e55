#pragma once
// A manual-reset event: once set it stays set until reset; waiters wake when it is set.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tocata::analytics {

class CManualEvent {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // True when the event is (or becomes) set within `ms` milliseconds.
  bool waitFor(int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace tocata::analytics
