#pragma once
// The segmented HTTP(S) downloader: probes the server for byte ranges, splits the file into up
// to nine ranges fetched in parallel (one thread each) into one pre-sized file, keeps a resume
// record beside the target so an interrupted download continues where it stopped, and answers
// connection losses with the retry protocol of the download contracts: failed segments wait
// for the first decision, later failures retry every 500 ms while the decision says so.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "download/resume_record.h"
#include "download/segment_task.h"

namespace tocata::download {

struct DownloaderOptions {
  unsigned processors;  // the layout's processor count (the system's by default)
  long connectTimeoutSeconds = 15;
  // A segment slower than this many bytes a second for lowSpeedTimeSeconds has lost its
  // connection (it then follows the retry protocol like any other loss).
  long lowSpeedBytesPerSecond = 1024;
  long lowSpeedTimeSeconds = 60;
  std::chrono::milliseconds retryDelay{500};
  DownloaderOptions();
};

class Downloader : public IDownload, public IDownloadCallBack {
 public:
  // Both controller interfaces may be null (nothing is reported then).
  Downloader(IDownloadCallBack* controller, IDownloadStateCallBack* stateCallback,
             DownloaderOptions options = {});
  // Stops every segment and waits for all threads of the engine.
  ~Downloader() override;
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  // IDownload. `md5` is not used here; the controller checks the finished file.
  void start(const std::string& url, const std::u16string& path, std::uint64_t size,
             const std::string& md5) override;
  void stop() override;
  void resume(bool retry) override;
  int connectionCount() override;
  std::string failureReason() override;

  // IDownloadCallBack, as the segments report to the engine (name = segment identifier).
  void onStart(const std::string& name) override;
  void onProgress(int percent, int speed, const std::string& name) override;
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override;
  void onFinished(const std::string& name) override;

  // Reads a resume file; on success it also becomes the current record.
  bool loadRecord(const std::u16string& recordPath, ResumeRecord& record);
  // Writes the current record beside its target.
  void saveRecord();

  static bool probeRangeSupport(const std::string& url);

 private:
  struct SegmentWorker {
    std::unique_ptr<SegmentTask> task;
    std::string identifier;  // names its segment in the current record
    std::atomic<bool> done{false};
    std::thread thread;
  };

  void runSegment(std::string url, SegmentWorker* worker);
  Segment* findSegment(const std::string& identifier);  // record mutex held
  void saveRecordLocked();                               // record mutex held
  void reapFinishedWorkers();                            // worker-list mutex held
  void stopAndJoin();
  void reportRefusal();  // onEngineFailed from a completion thread

  const DownloaderOptions options_;
  IDownloadCallBack* const controller_;
  IDownloadStateCallBack* const stateCallback_;

  std::mutex workersMutex_;
  std::vector<std::unique_ptr<SegmentWorker>> workers_;  // guarded by workersMutex_

  std::mutex completionMutex_;
  std::vector<std::thread> completionThreads_;  // guarded by completionMutex_

  std::mutex recordMutex_;
  unsigned lastSavedPercent_ = 0;  // guarded by recordMutex_
  bool recordFailureLogged_ = false;  // guarded by recordMutex_
  ResumeRecord record_;            // guarded by recordMutex_
  std::string targetName_;         // record_'s target in the locale charset; guarded by recordMutex_
  std::atomic<int> failedSegments_{0};
  // record_'s segment count, readable without the record mutex: the controller may ask for it
  // from inside a callback that runs under that mutex.
  std::atomic<int> segmentCount_{0};

  std::atomic<bool> stop_{false};

  std::mutex decisionMutex_;
  std::condition_variable decisionChanged_;
  bool decided_ = false;  // resume() was called at least once; guarded by decisionMutex_
  bool retry_ = false;    // the last decision; guarded by decisionMutex_
  std::atomic<bool> waited_{false};

  // Why the current start made no transfer (an address that is not downloaded); each
  // resume(true) then reports the failure again. Guarded by decisionMutex_.
  std::string refusal_;
};

}  // namespace tocata::download
