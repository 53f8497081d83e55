#include "download/thread_pool.h"

#include <system_error>
#include <utility>

#include "platform/guarded_run.h"

namespace tocata::download {

ThreadPool& ThreadPool::instance() {
  // Deliberately leaked: workers may still be inside a task at process exit, and joining them
  // from a static destructor could hang the exit.
  static ThreadPool* pool = new ThreadPool(kDefaultWorkers);
  return *pool;
}

ThreadPool::ThreadPool(std::size_t workers) {
  workers_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) {
    try {
      workers_.emplace_back([this] { workerLoop(); });
    } catch (const std::system_error&) {
      // Out of threads: the pool runs with the workers it has; the tasks still all run, only
      // fewer at a time.
      break;
    }
  }
}

ThreadPool::~ThreadPool() {
  {
    platform::MutexLock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

void ThreadPool::enqueue(TaskFunction task, void* argument) {
  auto entry = std::make_unique<Task>(Task{std::move(task), argument});
  {
    platform::MutexLock lock(mutex_);
    queue_.push_back(std::move(entry));
  }
  wake_.notify_one();
}

void ThreadPool::workerLoop() {
  while (!stop_) {
    std::unique_ptr<Task> task;
    {
      platform::MutexLock lock(mutex_);
      while (!stop_ && queue_.empty()) wake_.wait(mutex_);
      if (stop_) return;  // queued tasks are discarded on teardown
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A task's owner reports its own failures (see CAria2Download); one that escapes anyway is
    // noted and the worker goes on with the next task, so the pool never loses a worker.
    if (task->function) platform::runGuarded("download: pool task", [&] { (void)task->function(task->argument); });
  }
}

}  // namespace tocata::download
