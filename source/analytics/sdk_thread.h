#pragma once
// An SDK thread that behaves like a Windows thread handle, as the SDK needs: its owner may wait for it
// for a bounded time, and dropping the handle never kills or blocks on the thread. Dropping a
// finished thread joins it; dropping a running one (or dropping it from inside itself) detaches
// it, and the thread finishes on its own. A thread never outlives what its body captured.
#include <functional>
#include <memory>
#include <thread>

#include "analytics/manual_event.h"
#include "analytics/thread_tracker.h"

namespace tocata::analytics {

class CSdkThread {
 public:
  // Starts `body` at once on a new thread, counted by `tracker` until it has returned and its
  // captures are destroyed. What the body throws ends it like a return, with an error line in
  // the SDK's log; a thread that cannot be made is an error line too (see started()).
  CSdkThread(CThreadTracker& tracker, std::function<void()> body);
  ~CSdkThread();
  CSdkThread(const CSdkThread&) = delete;
  CSdkThread& operator=(const CSdkThread&) = delete;

  // False when no thread could be made: the body never ran, and the handle counts as finished.
  bool started() const { return started_; }
  // True when the body has returned, waiting up to `ms` milliseconds for it.
  bool waitFor(int ms);
  bool isCurrentThread() const;

 private:
  std::shared_ptr<CManualEvent> finished_;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace tocata::analytics
