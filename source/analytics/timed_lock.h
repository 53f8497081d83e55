#pragma once
// A lock whose waiters may give up after a time (the SDK's 2000 ms lock waits). Built on a
// mutex and a condition variable rather than std::timed_mutex, whose timed wait
// (pthread_mutex_clocklock) ThreadSanitizer cannot see, so that the sanitizer checks it.
// Meets TimedLockable: works with std::lock_guard and std::unique_lock (which the thread-safety
// analysis does not see; CTimedLockGuard it does).
#include <chrono>
#include <condition_variable>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAPABILITY("mutex") CTimedLock {
 public:
  void lock() ACQUIRE() {
    platform::MutexLock guard(mutex_);
    while (held_) released_.wait(mutex_);
    held_ = true;
  }
  bool try_lock() TRY_ACQUIRE(true) {
    platform::MutexLock guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) TRY_ACQUIRE(true) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    platform::MutexLock guard(mutex_);
    while (held_) {
      if (released_.wait_until(mutex_, deadline) == std::cv_status::timeout && held_) return false;
    }
    held_ = true;
    return true;
  }
  void unlock() RELEASE() {
    {
      platform::MutexLock guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  platform::Mutex mutex_;  // guards the flag below, never held by the lock's user
  std::condition_variable_any released_;
  bool held_ GUARDED_BY(mutex_) = false;
};

class SCOPED_CAPABILITY CTimedLockGuard {
 public:
  explicit CTimedLockGuard(CTimedLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
  ~CTimedLockGuard() RELEASE() { lock_.unlock(); }
  CTimedLockGuard(const CTimedLockGuard&) = delete;
  CTimedLockGuard& operator=(const CTimedLockGuard&) = delete;

 private:
  CTimedLock& lock_;
};

}  // namespace tocata::analytics
