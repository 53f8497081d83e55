#pragma once
// Counts the SDK threads of one SDK object that are still running, so that an SDK object that
// is destroyed (in tests) can wait until none of its threads touches it any more.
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

 private:
  platform::Mutex mutex_;
  std::condition_variable_any idle_;
  int running_ GUARDED_BY(mutex_) = 0;
};

}  // namespace tocata::analytics
