#pragma once
// The SDK instance: takes requests from any thread and runs downloads one after another on its
// own worker thread, which also sends every notification. Nothing a download throws (a listener
// that fails, no memory) leaves the worker: the download ends as failed (kCodeInternal).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>

#include "orbit_sdk/download_job.h"
#include "orbit_sdk/halyard_orbit.h"
#include "platform/thread_annotations.h"

namespace tocata::orbit_sdk {

class OrbitSdk final : public HalyardOrbit::IHalyardDownloadInterface {
 public:
  static OrbitSdk& instance();
  OrbitSdk();
  // Cancels everything and joins the worker.
  virtual ~OrbitSdk();
  OrbitSdk(const OrbitSdk&) = delete;
  OrbitSdk& operator=(const OrbitSdk&) = delete;

  void setListener(HalyardOrbit::IHalyardDownloadListener* listener) override EXCLUDES(listenerMutex_);
  int request(const char* json) override EXCLUDES(queueMutex_);

 private:
  struct Item {
    enum class Kind { download, queueCleared, rejected } kind = Kind::download;
    DownloadRequest download;
    std::uint64_t sequence = 0;
    std::string downloadId;  // rejected: the request's id, if it had one
    std::string error;
  };

  void workerLoop() EXCLUDES(queueMutex_, listenerMutex_);
  // One item on the worker; a download that throws is told to the listener as failed.
  void runItem(const Item& item) EXCLUDES(listenerMutex_);
  void sendProgress(const std::string& downloadId, double progress, double speed) EXCLUDES(listenerMutex_);
  void sendEvent(const std::string& downloadId, int code, const std::string& fileName,
                 const std::string& filePath, const std::string& error) EXCLUDES(listenerMutex_);
  // Calls the listener with `text` without holding any lock (see listenerMutex_).
  template <typename Call>
  void notify(Call&& call) EXCLUDES(listenerMutex_);

  // A notification runs without the lock: the listener is taken under it and marked as in
  // use, then called, then released. Replacing the listener waits until it is no longer in
  // use, except on the worker itself (a listener may change the registration from inside a
  // notification), so a listener that was let go is never called again.
  platform::Mutex listenerMutex_;
  std::condition_variable_any listenerReleased_;
  HalyardOrbit::IHalyardDownloadListener* listener_ GUARDED_BY(listenerMutex_) = nullptr;
  HalyardOrbit::IHalyardDownloadListener* inUse_ GUARDED_BY(listenerMutex_) = nullptr;

  platform::Mutex queueMutex_;
  std::condition_variable_any wake_;
  std::deque<Item> queue_ GUARDED_BY(queueMutex_);
  std::uint64_t lastSequence_ GUARDED_BY(queueMutex_) = 0;
  bool stopping_ GUARDED_BY(queueMutex_) = false;
  // Downloads numbered up to this one are cancelled.
  std::atomic<std::uint64_t> cancelledUpTo_{0};
  std::thread worker_;
};

}  // namespace tocata::orbit_sdk
