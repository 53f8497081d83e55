#include "download/downloader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/deployment.h"
#include "download/download_writer.h"
#include "download/segment_layout.h"
#include "net/probes.h"
#include "net/url_text.h"
#include "platform/debug_output.h"
#include "platform/guarded_run.h"
#include "platform/processor_count.h"
#include "platform/system_error_text.h"
#include "platform/text.h"

namespace tocata::download {
namespace {

// The engine whose segment runs on this thread, if any: a stop from inside a report on a
// segment's thread must not wait for that thread.
thread_local const Downloader* segmentThreadOf = nullptr;

}  // namespace

DownloaderOptions::DownloaderOptions() : processors(platform::processorCount()) {}

Downloader::Downloader(IDownloadCallBack* controller, IDownloadStateCallBack* stateCallback,
                       DownloaderOptions options)
    : options_(options), controller_(controller), stateCallback_(stateCallback) {}

Downloader::~Downloader() {
  // Segments are stopped rather than waited for: an engine that is replaced must not go on
  // writing into a file the next engine may own, nor hold its owner until the file is done.
  stopAndJoin();
  std::vector<std::thread> completions;
  {
    platform::MutexLock lock(completionMutex_);
    completions.swap(completionThreads_);
  }
  for (auto& thread : completions) {
    if (thread.joinable()) thread.join();
  }
  {
    platform::MutexLock lock(recordMutex_);
    if (record_.writer) record_.writer->close();
    // A file that never received a byte holds nothing to resume: it goes with its record, so
    // no reserved space is left behind and no later run takes it for a finished download.
    const bool untouched = std::all_of(record_.segments.begin(), record_.segments.end(),
                                       [](const Segment& segment) { return !segment.finished && segment.seek == 0; });
    if (record_.writer && untouched && !record_.targetPath.empty()) {
      std::error_code ec;
      std::filesystem::remove(toFsPath(resumeRecordPath(record_.targetPath)), ec);
      std::filesystem::remove(toFsPath(record_.targetPath), ec);
    }
  }
  // libcurl's process-wide state is the program's (net/curl_global.h), never an engine's.
}

bool Downloader::probeRangeSupport(const std::string& url) { return net::probeRangeSupport(url); }

void Downloader::start(const std::string& url, const std::u16string& path, std::uint64_t size,
                       const std::string& /*md5*/) {
  {
    platform::MutexLock lock(decisionMutex_);
    failure_ = addressFailure(url);
  }
  if (const EngineFailure refused = failure(); refused.failed()) {
    // Nothing is probed, written or recorded for an address that is not downloaded.
    platform::debugOutput("download: " + refused.text);
    {
      platform::MutexLock lock(recordMutex_);
      if (record_.writer) record_.writer->close();
      record_ = ResumeRecord{};
      targetName_.clear();
      segmentCount_ = 0;
    }
    reportRefusal();
    return;
  }
  ResumeRecord record;
  const bool loaded = loadRecord(resumeRecordPath(path), record);
  // A record is only trusted for the same target and file; anything else starts afresh rather
  // than writing a layout meant for another file.
  const bool usable = loaded && record.rangeSupport && record.targetPath == path &&
                      (size == 0 || record.size == size) && segmentsCoverFile(record);
  if (!usable) {
    record = ResumeRecord{};
    record.targetPath = path;
    record.url = url;
    record.size = size;
    // Without a size there is nothing to split: one unranged segment, never resumed.
    record.rangeSupport = size > 0 && probeRangeSupport(url);
    record.segments = layoutSegments(path, size, record.rangeSupport, options_.processors);
  }
  if (!record.rangeSupport && !record.segments.empty()) record.segments.front().ranged = false;

  auto writer = std::make_shared<DownloadWriter>(path);
  platform::clearSystemError();
  if (!writer->prepare(record.size)) {
    // The file cannot be made here at its size (a full disk, a file too large for the file
    // system): no transfer could be kept, so the engine gives up with the reason. A file left
    // at another size holds nothing of an earlier run and goes with its record.
    const std::string why = platform::systemErrorText();
    if (platform::regularFileSize(toFsPath(path)) != record.size) {
      std::error_code ec;
      std::filesystem::remove(toFsPath(path), ec);
      std::filesystem::remove(toFsPath(resumeRecordPath(path)), ec);
    }
    {
      platform::MutexLock lock(recordMutex_);
      if (record_.writer) record_.writer->close();
      record_ = ResumeRecord{};
      targetName_.clear();
      segmentCount_ = 0;
    }
    {
      platform::MutexLock lock(decisionMutex_);
      failure_ = cannotWriteFailure(platform::utf16ToUtf8(path), why);
    }
    platform::debugOutput("download: " + failure().text);
    reportRefusal();
    return;
  }
  record.writer = writer;

  std::vector<std::string> finishedIds;
  std::vector<std::string> pendingIds;
  {
    platform::MutexLock lock(recordMutex_);
    if (record_.writer && record_.writer != writer) record_.writer->close();
    record_ = record;
    targetName_ = platform::utf16ToLocale(record_.targetPath);
    segmentCount_ = static_cast<int>(record_.segments.size());
    // The reserved file carries its record from the start: a run that stops before the first
    // byte leaves a download that is continued, never one taken for finished.
    saveRecordLocked();
    for (const auto& segment : record_.segments) {
      (segment.finished ? finishedIds : pendingIds).push_back(segment.identifier);
    }
  }
  // Report the bytes already present.
  for (const auto& id : finishedIds) onProgressBytes(0, id);

  SegmentTaskSettings settings;
  settings.connectTimeoutSeconds = options_.connectTimeoutSeconds;
  settings.lowSpeedBytesPerSecond = options_.lowSpeedBytesPerSecond;
  settings.lowSpeedTimeSeconds = options_.lowSpeedTimeSeconds;
  settings.referer = core::deploymentSettings().refererSite;

  std::size_t started = 0;
  bool outOfThreads = false;
  {
    platform::MutexLock lock(workersMutex_);
    reapFinishedWorkers();
    for (const auto& id : pendingIds) {
      auto worker = std::make_unique<SegmentWorker>();
      worker->task = std::make_unique<SegmentTask>(writer, this, settings);
      worker->identifier = id;
      try {
        worker->thread = std::thread(&Downloader::runSegment, this, url, worker.get());
      } catch (const std::system_error&) {
        outOfThreads = true;
        break;
      }
      workers_.push_back(std::move(worker));
      ++started;
    }
  }
  if (outOfThreads) {
    // Out of threads: the segments already running go on; this engine cannot finish the file,
    // which is what the controller hears (after the lock is given back: it may call in again).
    platform::debugOutput("download: no thread for a segment");
    if (stateCallback_) stateCallback_->onEngineFailed();
    return;
  }
  if (started == 0) {
    writer->close();
    onFinished(finishedIds.empty() ? std::string() : finishedIds.front());
  }
}

void Downloader::stop() { stopAndJoin(); }

void Downloader::stopAndJoin() {
  // The segments are joined without the lock: a segment may be inside a report to the
  // controller, which may call into this engine (and take the lock) before it returns.
  std::vector<std::unique_ptr<SegmentWorker>> stopping;
  const bool onSegmentThread = segmentThreadOf == this;
  {
    platform::MutexLock lock(workersMutex_);
    stop_ = true;
    for (auto& worker : workers_) worker->task->stop();
    // A stop from inside a report on a segment's thread only stops: that thread cannot wait for
    // itself, nor for a stop on another thread that is joining it. The workers stay for the
    // next stop from outside (the destructor at the latest).
    if (!onSegmentThread) {
      stopping.swap(workers_);
      ++joining_;
    }
  }
  {
    // Taking the mutex orders the stop flag before any waiter's next look at it.
    platform::MutexLock decision(decisionMutex_);
  }
  decisionChanged_.notify_all();
  if (onSegmentThread) return;
  for (auto& worker : stopping) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  stopping.clear();
  // Returns only once every stop from outside has joined what it took, so the destructor never
  // goes ahead while another thread still joins a segment of this engine.
  {
    platform::MutexLock lock(workersMutex_);
    --joining_;
    while (joining_ != 0) joined_.wait(workersMutex_);
  }
  joined_.notify_all();
}

void Downloader::reapFinishedWorkers() {
  std::erase_if(workers_, [](const std::unique_ptr<SegmentWorker>& worker) {
    if (!worker->done) return false;
    if (worker->thread.joinable()) worker->thread.join();  // already at its end
    return true;
  });
}

void Downloader::resume(bool retry) {
  bool refused = false;
  {
    platform::MutexLock lock(decisionMutex_);
    retry_ = retry;
    decided_ = true;
    refused = failure_.failed();
  }
  decisionChanged_.notify_all();
  // Trying a refused address again fails again: the controller hears it, so its retry budget
  // runs out instead of waiting for a transfer that never starts.
  if (retry && refused) reportRefusal();
}

int Downloader::connectionCount() { return segmentCount_; }

std::optional<WrittenPrefix> Downloader::writtenPrefix(const std::u16string& path) {
  std::shared_ptr<DownloadWriter> writer;
  {
    platform::MutexLock lock(recordMutex_);
    if (record_.targetPath != path) return std::nullopt;
    writer = record_.writer;
  }
  return writer ? writer->writtenPrefix() : std::nullopt;
}

EngineFailure Downloader::failure() {
  platform::MutexLock lock(decisionMutex_);
  return failure_;
}

std::string Downloader::lastProblem() {
  platform::MutexLock lock(decisionMutex_);
  return lastProblem_;
}

void Downloader::reportRefusal() {
  if (stop_ || stateCallback_ == nullptr) return;
  // From a thread of the engine, never from inside the controller's own call.
  platform::MutexLock completion(completionMutex_);
  try {
    completionThreads_.emplace_back([this] {
      // Nothing is left to tell when the report itself fails: it is only noted.
      platform::runGuarded("download: engine failure report", [this] {
        if (!stop_) stateCallback_->onEngineFailed();
      });
    });
  } catch (const std::system_error&) {
    // Out of threads: the report is lost and the controller waits; nothing else can tell it.
    platform::debugOutput("download: no thread to report a refused address");
  }
}

Segment* Downloader::findSegment(const std::string& identifier) {
  for (auto& segment : record_.segments) {
    if (segment.identifier == identifier) return &segment;
  }
  return nullptr;
}

void Downloader::runSegment(std::string url, SegmentWorker* worker) {
  struct MarkDone {
    SegmentWorker* worker;
    ~MarkDone() { worker->done = true; }
  } markDone{worker};
  segmentThreadOf = this;
  if (!worker->task) return;
  // A failure nobody expected (a report that throws, no memory) ends this engine's attempt at
  // the file with the reason, as a file that cannot be written does; the thread ends normally.
  platform::runGuarded(
      "download: segment", [&] { fetchSegment(url, worker); },
      [this](const std::string& what) { failEngine(what); });
}

void Downloader::failEngine(const std::string& what) {
  bool first = false;
  {
    platform::MutexLock lock(decisionMutex_);
    first = !failure_.failed();
    if (first) failure_ = {FailureKind::engineFault, "the download failed: " + what};
  }
  if (first) reportRefusal();
}

void Downloader::fetchSegment(const std::string& url, SegmentWorker* worker) {
  for (;;) {
    Segment segment;
    {
      platform::MutexLock lock(recordMutex_);
      Segment* current = findSegment(worker->identifier);
      if (current == nullptr || current->finished) return;  // the record moved on to another file
      if (!current->ranged && current->seek > 0) {
        // An unranged request brings the file from its first byte again, so the bytes counted
        // so far are rewritten rather than appended.
        current->seek = 0;
      }
      segment = *current;
    }
    if (worker->task->fetch(url, segment)) return;
    const long status = worker->task->lastStatus();
    const std::string writeFailure = worker->task->writeFailure();
    if (status == 404 || status == 410 || !writeFailure.empty()) {
      // The file is not on the server, or its bytes cannot be written here (a full disk, a file
      // too large for the file system): no retry brings it. The engine gives up with the reason,
      // and the controller hears it as an engine that cannot finish the file.
      std::string target;
      {
        platform::MutexLock lock(recordMutex_);
        target = platform::utf16ToUtf8(record_.targetPath);
      }
      bool first = false;
      {
        platform::MutexLock lock(decisionMutex_);
        first = !failure_.failed();
        if (first) failure_ = writeFailure.empty() ? notFoundFailure(status) : cannotWriteFailure(target, writeFailure);
      }
      if (first) reportRefusal();  // once for the file, whichever segment heard it first
      return;
    }
    if (!worker->task->problem().empty()) {
      platform::MutexLock lock(decisionMutex_);
      lastProblem_ = net::urlHost(url) + ": " + worker->task->problem();
    }

    {
      platform::MutexLock lock(recordMutex_);
      Segment* current = findSegment(worker->identifier);
      // Counted once per failed segment: the count falls again when the segment moves data.
      if (current != nullptr && !current->error) {
        current->error = true;
        ++failedSegments_;
      }
    }
    // Reported after the record's lock is given back: the receiver may call into the engine.
    if (stateCallback_) stateCallback_->onConnectionLost();

    platform::MutexLock decision(decisionMutex_);
    if (!waited_) {
      // The first loss waits for the controller's first decision; one that came before the
      // wait began counts too.
      while (!decided_ && !stop_) decisionChanged_.wait(decisionMutex_);
      waited_ = true;
    }
    // The pause before the next attempt ends early when the engine stops.
    decisionChanged_.wait_for(decisionMutex_, options_.retryDelay, [this] { return stop_.load(); });
    if (!retry_ || stop_) return;
  }
}

void Downloader::onStart(const std::string& /*name*/) {}

void Downloader::onProgress(int /*percent*/, int /*speed*/, const std::string& /*name*/) {}

void Downloader::onProgressBytes(std::uint64_t bytes, const std::string& name) {
  // The record is updated under its lock; the reports it leads to are made after the lock is
  // given back, so no receiver runs while this engine's record is held.
  bool restored = false;
  bool matched = false;
  std::uint64_t total = 0;
  std::string target;
  {
    platform::MutexLock lock(recordMutex_);
    const int failedOnEntry = failedSegments_;
    for (auto& segment : record_.segments) {
      if (segment.identifier == name) {
        segment.seek += bytes;
        matched = true;
        if (segment.error) {
          segment.error = false;
          --failedSegments_;
        }
      }
      total += segment.seek;
    }
    restored = failedOnEntry != 0 && failedSegments_ == 0;
    if (matched) {
      const unsigned percent = record_.size == 0 ? 0u
                                                 : static_cast<unsigned>(static_cast<double>(total) /
                                                                         static_cast<double>(record_.size) * 100.0);
      if (percent != lastSavedPercent_) {
        lastSavedPercent_ = percent;
        saveRecordLocked();
      }
      target = targetName_;
    }
  }
  if (restored && stateCallback_) stateCallback_->onConnectionRestored();
  if (matched && controller_) controller_->onProgressBytes(total, target);
}

void Downloader::onFinished(const std::string& name) {
  platform::MutexLock lock(recordMutex_);
  bool incomplete = false;
  for (auto& segment : record_.segments) {
    if (segment.identifier == name) {
      segment.finished = true;
    } else if (!segment.finished) {
      incomplete = true;
    }
  }
  saveRecordLocked();
  if (incomplete) return;
  auto writer = record_.writer;
  std::string target = targetName_;
  platform::MutexLock completion(completionMutex_);
  completionThreads_.emplace_back([this, writer = std::move(writer), target = std::move(target)] {
    platform::runGuarded(
        "download: completion",
        [&] {
          if (writer) writer->close();
          if (controller_) controller_->onFinished(target);
        },
        [this](const std::string& what) {
          // Already on a thread of the engine: the failure is told from here.
          {
            platform::MutexLock decision(decisionMutex_);
            if (!failure_.failed()) failure_ = {FailureKind::engineFault, "the download failed: " + what};
          }
          if (!stop_ && stateCallback_) stateCallback_->onEngineFailed();
        });
  });
}

bool Downloader::loadRecord(const std::u16string& recordPath, ResumeRecord& record) {
  auto loaded = readResumeRecord(recordPath);
  if (!loaded) return false;
  record = *loaded;
  platform::MutexLock lock(recordMutex_);
  if (record_.writer) record_.writer->close();
  record_ = std::move(*loaded);
  targetName_ = platform::utf16ToLocale(record_.targetPath);
  segmentCount_ = static_cast<int>(record_.segments.size());
  return true;
}

void Downloader::saveRecord() {
  platform::MutexLock lock(recordMutex_);
  saveRecordLocked();
}

void Downloader::saveRecordLocked() {
  // A record that cannot be written (no room, or something else holds its name) only costs the
  // resume of a later run: the download goes on without one, and the digest check covers a
  // file that has none. Nothing is left behind by the failed write.
  if (!writeResumeRecord(record_) && !recordFailureLogged_) {
    recordFailureLogged_ = true;
    platform::debugOutput("download: the resume record cannot be written; going on without one");
  }
}

}  // namespace tocata::download
