/*
 * Implements both engine callback interfaces and turns what an engine sends into state a test can
 * wait on. Final reports (finished, lost, restored, retrying, failed) become strings in one list
 * and progress calls become entries in another; one mutex guards both, and one condition variable
 * is notified after each append. The wait methods block on that variable until a list reaches a
 * count, and the accessors hand back copies, so a test reads a snapshot while engine threads keep
 * reporting. Start and byte-count calls are dropped.
 */
#pragma once
// Records what an engine reports, as the controller would receive it, and lets a test wait for
// the final report.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"

namespace tocata::test {

class EngineRecorder : public download::IDownloadCallBack, public download::IDownloadStateCallBack {
 public:
  // One onProgress call as received.
  struct Progress {
    int percent;
    int speed;
    std::string name;
  };

  virtual ~EngineRecorder() = default;
  void onStart(const std::string&) override {}
  void onProgress(int percent, int speed, const std::string& name) override {
    std::lock_guard lock(mutex_);
    progress_.push_back({percent, speed, name});
    changed_.notify_all();
  }
  void onProgressBytes(std::uint64_t, const std::string&) override {}
  // The name is appended so a test can tell which file finished, e.g. "finished:/games/pkg.zip".
  void onFinished(const std::string& name) override { record("finished:" + name); }
  void onConnectionLost() override { record("lost"); }
  void onConnectionRestored() override { record("restored"); }
  void onRetrying() override { record("retrying"); }
  void onEngineFailed() override { record("failed"); }

  // Waits until at least `count` final reports have arrived; false on time-out.
  bool waitForReports(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    // Returns the predicate's value when the wait ends, so false means the limit passed with fewer
    // reports than asked.
    return changed_.wait_for(lock, limit, [&] { return reports_.size() >= count; });
  }
  bool waitForProgress(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return progress_.size() >= count; });
  }
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<Progress> progress() {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // Does not notify; counts start from zero again, so waitForReports(1) after a clear waits for a
  // new report.
  void clear() {
    std::lock_guard lock(mutex_);
    reports_.clear();
    progress_.clear();
  }

 private:
  void record(const std::string& what) {
    std::lock_guard lock(mutex_);
    reports_.push_back(what);
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reports_;  // guarded by mutex_
  std::vector<Progress> progress_;    // guarded by mutex_
};

}  // namespace tocata::test
