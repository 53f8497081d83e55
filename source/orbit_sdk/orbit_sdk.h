#pragma once
// The SDK instance: takes requests from any thread and runs downloads one after another on its
// own worker thread, which also sends every notification.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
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

  void setListener(HalyardOrbit::IHalyardDownloadListener* listener) override;
  int request(const char* json) override EXCLUDES(queueMutex_);

 private:
  struct Item {
    enum class Kind { download, queueCleared, rejected } kind = Kind::download;
    DownloadRequest download;
    std::uint64_t sequence = 0;
    std::string downloadId;  // rejected: the request's id, if it had one
    std::string error;
  };

  void workerLoop() EXCLUDES(queueMutex_);
  void sendProgress(const std::string& downloadId, double progress, double speed);
  void sendEvent(const std::string& downloadId, int code, const std::string& fileName,
                 const std::string& filePath, const std::string& error);

  // Held while a notification is delivered, so removing a listener waits for a call in
  // progress; recursive, so a listener may change the registration from inside a notification.
  // Left without annotations: the analysis has no notion of a lock taken again by its holder.
  std::recursive_mutex listenerMutex_;
  HalyardOrbit::IHalyardDownloadListener* listener_ = nullptr;  // guarded by listenerMutex_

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
