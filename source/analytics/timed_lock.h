#pragma once
// A lock whose waiters may give up after a time (the SDK's 2000 ms lock waits). Built on a
// mutex and a condition variable rather than std::timed_mutex, whose timed wait
// (pthread_mutex_clocklock) ThreadSanitizer cannot see, so that the sanitizer checks it.
// Meets TimedLockable: works with std::lock_guard and std::unique_lock (which the thread-safety
// analysis does not see; CTimedLockGuard it does).
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAPABILITY("mutex") CTimedLock {
 public:
  void lock() ACQUIRE() {
    std::unique_lock guard(mutex_);
    released_.wait(guard, [this] { return !held_; });
    held_ = true;
  }
  bool try_lock() TRY_ACQUIRE(true) {
    std::lock_guard guard(mutex_);
    if (held_) return false;
    held_ = true;
    return true;
  }
  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) TRY_ACQUIRE(true) {
    std::unique_lock guard(mutex_);
    if (!released_.wait_for(guard, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void unlock() RELEASE() {
    {
      std::lock_guard guard(mutex_);
      held_ = false;
    }
    released_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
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
