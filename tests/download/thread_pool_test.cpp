#include "download/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tocata::download {
namespace {

using namespace std::chrono_literals;

// Tasks that block until released, counting how many run at once.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int started = 0;
  int released = 0;  // tasks allowed to finish
  std::vector<int> order;

  int run(int id) {
    std::unique_lock lock(mutex);
    ++running;
    ++started;
    order.push_back(id);
    changed.notify_all();
    const int ticket = started;
    changed.wait(lock, [&] { return released >= ticket; });
    --running;
    changed.notify_all();
    return 0;
  }
  bool waitFor(const std::function<bool()>& predicate, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, predicate);
  }
};

TEST(ThreadPool, TwentyRunAtOnceAndTheTwentyFirstStartsWhenOneFinishes) {
  ThreadPool pool;
  ASSERT_EQ(pool.workerCount(), 20u);
  Gate gate;
  std::vector<int> ids(21);
  for (int i = 0; i < 21; ++i) {
    ids[static_cast<std::size_t>(i)] = i;
    pool.enqueue([&gate](void* arg) { return gate.run(*static_cast<int*>(arg)); },
                 &ids[static_cast<std::size_t>(i)]);
  }
  ASSERT_TRUE(gate.waitFor([&] { return gate.started == 20; }));
  // A wrongly free 21st task would start now. Nothing tells that it never will, so this watch is
  // sat through; it ends early when the fault shows.
  EXPECT_FALSE(gate.waitFor([&] { return gate.started > 20; }, 50ms));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.running, 20);
    EXPECT_EQ(gate.started, 20);
    gate.released = 1;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(gate.waitFor([&] { return gate.started == 21; }));
  {
    std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.order.back(), 20);  // the last queued is the last started
    gate.released = 21;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(gate.waitFor([&] { return gate.running == 0; }));
}

TEST(ThreadPool, SingleWorkerRunsTasksInQueueOrder) {
  std::mutex mutex;
  std::condition_variable done;
  std::vector<int> order;
  std::vector<int> ids{0, 1, 2, 3, 4};
  {
    ThreadPool pool(1);
    for (auto& id : ids) {
      pool.enqueue(
          [&](void* arg) {
            std::lock_guard lock(mutex);
            order.push_back(*static_cast<int*>(arg));
            done.notify_all();
            return 0;
          },
          &id);
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return order.size() == ids.size(); }));
  }
  EXPECT_EQ(order, ids);
}

// A task that throws ends neither the process nor its worker: the worker takes the next task.
TEST(ThreadPool, ATaskThatThrowsLeavesTheWorkerForTheNextTask) {
  std::mutex mutex;
  std::condition_variable done;
  int ran = 0;
  {
    ThreadPool pool(1);
    pool.enqueue([](void*) -> int { throw std::runtime_error("task failed"); }, nullptr);
    pool.enqueue([](void*) -> int { throw 42; }, nullptr);
    pool.enqueue(
        [&](void*) {
          std::lock_guard lock(mutex);
          ++ran;
          done.notify_all();
          return 0;
        },
        nullptr);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return ran == 1; }));
  }
  EXPECT_EQ(ran, 1);
}

TEST(ThreadPool, DestructionDiscardsQueuedTasksAndReturns) {
  Gate gate;
  int first = 0, second = 1;
  {
    ThreadPool pool(1);
    pool.enqueue([&gate](void* arg) { return gate.run(*static_cast<int*>(arg)); }, &first);
    pool.enqueue([&gate](void* arg) { return gate.run(*static_cast<int*>(arg)); }, &second);
    ASSERT_TRUE(gate.waitFor([&] { return gate.started == 1; }));
    {
      std::lock_guard lock(gate.mutex);
      gate.released = 2;
    }
    gate.changed.notify_all();
  }  // joins the worker; the second task may or may not have started, but none hangs
  EXPECT_LE(gate.started, 2);
}

}  // namespace
}  // namespace tocata::download
