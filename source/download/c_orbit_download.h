#pragma once
// The engine that hands each file to the download SDK ("HalyardOrbit.dll") and follows it
// through the SDK's notifications.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "orbit_sdk/halyard_orbit.h"
#include "platform/thread_annotations.h"

namespace tocata::download {

class COrbitDownload;

// Receives the SDK's notifications on the SDK's threads and passes them to its engine.
class COrbitListener final : public HalyardOrbit::IHalyardDownloadListener {
 public:
  explicit COrbitListener(COrbitDownload* owner) : owner_(owner) {}
  virtual ~COrbitListener() = default;
  void onDownloadProgress(const char* json) override;
  void onDownloadEvent(const char* json) override;

 private:
  COrbitDownload* owner_;
};

class COrbitDownload : public IDownload {
 public:
  // Loads the SDK from "HalyardOrbit.dll" in `sdkFolder` (empty: the current directory) the
  // first time any engine needs it; the library then stays loaded for the process.
  COrbitDownload(IDownloadCallBack* callback, IDownloadStateCallBack* stateCallback,
                 std::filesystem::path sdkFolder = {});
  ~COrbitDownload() override;
  COrbitDownload(const COrbitDownload&) = delete;
  COrbitDownload& operator=(const COrbitDownload&) = delete;

  void start(const std::string& url, const std::u16string& path, std::uint64_t size,
             const std::string& md5) override EXCLUDES(fieldsMutex_);
  void stop() override;
  void resume(bool retry) override EXCLUDES(fieldsMutex_);
  int connectionCount() override;
  EngineFailure failure() override EXCLUDES(fieldsMutex_);
  std::string lastProblem() override EXCLUDES(fieldsMutex_);

  // Notification handling (the listener's two operations).
  void handleProgress(const char* json) EXCLUDES(fieldsMutex_);
  void handleEvent(const char* json) EXCLUDES(fieldsMutex_);

  // The SDK could not be loaded; start then reports the engine as failed.
  bool sdkAvailable() const { return sdk_ != nullptr; }
  const std::string& sdkError() const { return sdkError_; }

 private:
  void sendDownloadRequest() EXCLUDES(fieldsMutex_);
  void sendStopRequests();
  std::string currentName() EXCLUDES(fieldsMutex_);

  IDownloadCallBack* callback_;
  IDownloadStateCallBack* stateCallback_;
  HalyardOrbit::IHalyardDownloadInterface* sdk_ = nullptr;  // not owned
  std::string sdkError_;
  std::unique_ptr<COrbitListener> listener_;

  // Written by start on the controller's thread, read by notifications on the SDK's threads.
  platform::Mutex fieldsMutex_;
  std::string url_ GUARDED_BY(fieldsMutex_);
  std::u16string path_ GUARDED_BY(fieldsMutex_);
  std::uint64_t size_ GUARDED_BY(fieldsMutex_) = 0;
  std::string md5_ GUARDED_BY(fieldsMutex_);
  std::string lastProblem_ GUARDED_BY(fieldsMutex_);  // "host: what the SDK said of its last failure"
  // Why url_ is not downloaded or the SDK gave up on it ("not found"); no failure otherwise.
  EngineFailure failure_ GUARDED_BY(fieldsMutex_);

  // Set from sending a download request until its final event (completed or failed), stop or
  // destruction: the engine then counts one transfer, so the retry budget it gives is the same
  // whether the SDK fails early or late.
  std::atomic<bool> running_{false};

  // Reports the failure of an engine without an SDK off the caller's thread; joined by the
  // next start and by destruction.
  std::thread failureReporter_;
};

}  // namespace tocata::download
