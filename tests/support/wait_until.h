#pragma once
// Waiting in tests on a thing that gives no signal of its own (a server's count, a file, a
// process, a flag another thread sets): the predicate is polled until it holds or a generous
// deadline passes, so a slow machine never fails the wait and a fast one never sits it out.
//
//   ASSERT_TRUE(waitUntil([&] { return server.stalled() > 0; }));
//
// A check that something does NOT happen has no event to wait for: it watches for the wrong
// thing over a window that is sat through in full when all is well, and ends early when the
// fault shows:
//
//   EXPECT_FALSE(waitUntil([&] { return requests() > 3; }, 200ms));  // nobody retried unasked
#include <chrono>
#include <functional>
#include <thread>

namespace tocata::test {

// True as soon as `ready` holds; false when `limit` passed first. `ready` runs on this thread.
inline bool waitUntil(const std::function<bool()>& ready,
                      std::chrono::milliseconds limit = std::chrono::seconds(60),
                      std::chrono::milliseconds step = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

}  // namespace tocata::test
