#pragma once
// A small fixed pool of worker threads that runs queued tasks in the order they were queued.
// The external downloader engine keeps its long-running readers here.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/thread_annotations.h"

namespace tocata::download {

class ThreadPool {
 public:
  // A task gets its argument back; its int result is ignored.
  using TaskFunction = std::function<int(void*)>;

  static constexpr std::size_t kDefaultWorkers = 20;

  // The process-wide pool, created on first use with kDefaultWorkers workers and never destroyed
  // before exit.
  static ThreadPool& instance();

  // Starts `workers` threads. A thread that cannot be created leaves the pool with fewer.
  explicit ThreadPool(std::size_t workers = kDefaultWorkers);
  // Stops the workers after their current task; tasks still queued are discarded.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // Queues one task; one idle worker picks it up. A task that throws is noted in the debug
  // output and the worker takes the next task; the task's owner hears nothing of it.
  void enqueue(TaskFunction task, void* argument) EXCLUDES(mutex_);

  // Workers actually running.
  std::size_t workerCount() const { return workers_.size(); }

 private:
  struct Task {
    TaskFunction function;
    void* argument;
  };

  void workerLoop() EXCLUDES(mutex_);

  std::vector<std::thread> workers_;
  platform::Mutex mutex_;
  std::condition_variable_any wake_;
  std::atomic<bool> stop_{false};
  std::deque<std::unique_ptr<Task>> queue_ GUARDED_BY(mutex_);
};

}  // namespace tocata::download
