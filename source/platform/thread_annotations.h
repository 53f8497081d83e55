#pragma once
// Clang's thread-safety analysis (-Wthread-safety): which lock guards which field, and which
// functions must be called with a lock held. With other compilers the annotations vanish.
// `Mutex` and `MutexLock` are std::mutex and std::lock_guard with the annotations the analysis
// needs (libstdc++'s own types carry none); wait on a `Mutex` with std::condition_variable_any.
// `RecursiveMutex` and `RecursiveMutexLock` do the same for std::recursive_mutex.
// `SharedMutex` with `WriterMutexLock` and `ReaderMutexLock` (readers) does the same for
// std::shared_mutex.
#include <mutex>
#include <shared_mutex>

#if defined(__clang__)
#define TOCATA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TOCATA_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TOCATA_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TOCATA_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TOCATA_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TOCATA_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TOCATA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) TOCATA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) TOCATA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TOCATA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TOCATA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TOCATA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) TOCATA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TOCATA_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) TOCATA_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS TOCATA_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tocata::platform {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// A mutex its holder may take again (each lock with its own unlock), for state whose
// operations call one another under the lock. The analysis checks that guarded fields are
// touched with it held; it does not follow a second acquisition into another function.
class CAPABILITY("mutex") RecursiveMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Many readers or one writer.
class CAPABILITY("shared mutex") SharedMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  void lock_shared() ACQUIRE_SHARED() { mutex_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() { mutex_.unlock_shared(); }

 private:
  std::shared_mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

class SCOPED_CAPABILITY RecursiveMutexLock {
 public:
  explicit RecursiveMutexLock(RecursiveMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~RecursiveMutexLock() RELEASE() { mutex_.unlock(); }
  RecursiveMutexLock(const RecursiveMutexLock&) = delete;
  RecursiveMutexLock& operator=(const RecursiveMutexLock&) = delete;

 private:
  RecursiveMutex& mutex_;
};

// Holds a SharedMutex alone, for writing.
class SCOPED_CAPABILITY WriterMutexLock {
 public:
  explicit WriterMutexLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~WriterMutexLock() RELEASE() { mutex_.unlock(); }
  WriterMutexLock(const WriterMutexLock&) = delete;
  WriterMutexLock& operator=(const WriterMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

// Holds a SharedMutex for reading.
class SCOPED_CAPABILITY ReaderMutexLock {
 public:
  explicit ReaderMutexLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) { mutex_.lock_shared(); }
  ~ReaderMutexLock() RELEASE() { mutex_.unlock_shared(); }
  ReaderMutexLock(const ReaderMutexLock&) = delete;
  ReaderMutexLock& operator=(const ReaderMutexLock&) = delete;

 private:
  SharedMutex& mutex_;
};

}  // namespace tocata::platform
