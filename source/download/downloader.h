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
#include <string>
#include <thread>
#include <vector>

#include "download/i_download.h"
#include "download/i_download_callback.h"
#include "download/i_download_state_callback.h"
#include "download/resume_record.h"
#include "download/segment_task.h"
#include "platform/thread_annotations.h"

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
             const std::string& md5) override EXCLUDES(decisionMutex_, recordMutex_, workersMutex_);
  void stop() override EXCLUDES(workersMutex_, decisionMutex_);
  void resume(bool retry) override EXCLUDES(decisionMutex_);
  int connectionCount() override;
  EngineFailure failure() override EXCLUDES(decisionMutex_);
  std::string lastProblem() override EXCLUDES(decisionMutex_);
  std::optional<WrittenPrefix> writtenPrefix(const std::u16string& path) override EXCLUDES(recordMutex_);

  // IDownloadCallBack, as the segments report to the engine (name = segment identifier).
  void onStart(const std::string& name) override;
  void onProgress(int percent, int speed, const std::string& name) override;
  void onProgressBytes(std::uint64_t bytes, const std::string& name) override EXCLUDES(recordMutex_);
  void onFinished(const std::string& name) override EXCLUDES(recordMutex_, completionMutex_);

  // Reads a resume file; on success it also becomes the current record.
  bool loadRecord(const std::u16string& recordPath, ResumeRecord& record) EXCLUDES(recordMutex_);
  // Writes the current record beside its target.
  void saveRecord() EXCLUDES(recordMutex_);

  static bool probeRangeSupport(const std::string& url);

 private:
  struct SegmentWorker {
    std::unique_ptr<SegmentTask> task;
    std::string identifier;  // names its segment in the current record
    std::atomic<bool> done{false};
    std::thread thread;
  };

  // A segment's thread: fetchSegment behind the barrier of platform/guarded_run.h.
  void runSegment(std::string url, SegmentWorker* worker) EXCLUDES(recordMutex_, decisionMutex_);
  // The attempts at one segment, with the retry protocol.
  void fetchSegment(const std::string& url, SegmentWorker* worker) EXCLUDES(recordMutex_, decisionMutex_);
  // Gives up on the file with "the download failed: <what>" (once) from a thread of the engine.
  void failEngine(const std::string& what) EXCLUDES(decisionMutex_, completionMutex_);
  Segment* findSegment(const std::string& identifier) REQUIRES(recordMutex_);
  void saveRecordLocked() REQUIRES(recordMutex_);
  void reapFinishedWorkers() REQUIRES(workersMutex_);
  // Stops every segment and, unless called on a segment's thread (from inside a report), joins
  // them without holding any lock.
  void stopAndJoin() EXCLUDES(workersMutex_, decisionMutex_);
  void reportRefusal() EXCLUDES(completionMutex_);  // onEngineFailed from a completion thread

  const DownloaderOptions options_;
  IDownloadCallBack* const controller_;
  IDownloadStateCallBack* const stateCallback_;

  platform::Mutex workersMutex_;
  std::vector<std::unique_ptr<SegmentWorker>> workers_ GUARDED_BY(workersMutex_);
  int joining_ GUARDED_BY(workersMutex_) = 0;  // stops from outside still joining what they took
  std::condition_variable_any joined_;          // joining_ fell

  platform::Mutex completionMutex_;
  std::vector<std::thread> completionThreads_ GUARDED_BY(completionMutex_);

  platform::Mutex recordMutex_;
  unsigned lastSavedPercent_ GUARDED_BY(recordMutex_) = 0;
  bool recordFailureLogged_ GUARDED_BY(recordMutex_) = false;
  ResumeRecord record_ GUARDED_BY(recordMutex_);
  std::string targetName_ GUARDED_BY(recordMutex_);  // record_'s target in the locale charset
  std::atomic<int> failedSegments_{0};
  // record_'s segment count, readable without the record mutex: the controller may ask for it
  // from inside a callback that runs under that mutex.
  std::atomic<int> segmentCount_{0};

  std::atomic<bool> stop_{false};

  platform::Mutex decisionMutex_;
  std::condition_variable_any decisionChanged_;
  bool decided_ GUARDED_BY(decisionMutex_) = false;  // resume() was called at least once
  bool retry_ GUARDED_BY(decisionMutex_) = false;    // the last decision
  std::atomic<bool> waited_{false};

  // Why the engine gave up on the current file (an address that is not downloaded, a file that
  // cannot be written or is not on the server); each resume(true) then reports it again.
  EngineFailure failure_ GUARDED_BY(decisionMutex_);
  std::string lastProblem_ GUARDED_BY(decisionMutex_);  // "host: what the last failed attempt met"
};

}  // namespace tocata::download
