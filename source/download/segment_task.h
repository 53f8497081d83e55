#pragma once
// The transfer of one segment: one ranged (or, without range support, whole-file) request whose
// body is written into the shared file at the segment's offsets as it arrives.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "download/download_writer.h"
#include "download/i_download_callback.h"
#include "download/segment.h"
#include "platform/guarded_run.h"

namespace tocata::download {

struct SegmentTaskSettings {
  long connectTimeoutSeconds = 15;
  // A transfer slower than lowSpeedBytesPerSecond for lowSpeedTimeSeconds has stalled and
  // fails like a lost connection (a drip that would otherwise never end).
  long lowSpeedBytesPerSecond = 1024;
  long lowSpeedTimeSeconds = 60;
  std::string referer;  // the download service's site; empty sends none
};

class SegmentTask {
 public:
  SegmentTask(std::shared_ptr<DownloadWriter> writer, IDownloadCallBack* owner,
              SegmentTaskSettings settings);
  SegmentTask(const SegmentTask&) = delete;
  SegmentTask& operator=(const SegmentTask&) = delete;

  // One attempt at the rest of `segment` (from start + seek). Reports onStart before it,
  // onProgressBytes for every block written and onFinished when the range is complete. A report
  // that throws inside libcurl's callback ends the transfer and the exception comes out of
  // fetch once libcurl has returned. True
  // when the range is complete or the task was stopped; false when the attempt failed: no
  // connection, a stall, an error status, an answer that is not the range asked for, more
  // bytes than asked for (the range, or the whole file when its size is known), or a write
  // that did not reach the file.
  bool fetch(const std::string& url, const Segment& segment);
  // The HTTP status of the last attempt's answer; 0 when none came.
  long lastStatus() const { return status_.load(); }
  // Why the last attempt's bytes could not be written (the system's words, "File too large");
  // empty when the attempt did not fail on a write. For the thread that called fetch.
  const std::string& writeFailure() const { return writeFailure_; }
  // What the last attempt met when it failed ("HTTP 503", libcurl's words); for the thread that
  // called fetch.
  const std::string& problem() const { return problem_; }

  // Ends the transfer at its next block or progress tick and closes the writer.
  void stop();
  bool stopped() const { return stop_; }

  // The range text asked for: "<start+seek>-<start+length>". The end is one past the segment
  // (the first byte of the next one, which arrives again with the same content; the last
  // segment's end lies past the file and the server shortens it).
  static std::string rangeText(const Segment& segment);

 private:
  static std::size_t writeBody(char* data, std::size_t size, std::size_t count, void* task);
  static std::size_t readHeader(char* data, std::size_t size, std::size_t count, void* task);
  static int onTick(void* task, long long, long long, long long, long long);
  bool acceptAnswer();
  std::size_t takeHeader(std::string_view line);
  std::size_t takeBody(char* data, std::size_t bytes);

  const std::shared_ptr<DownloadWriter> writer_;
  IDownloadCallBack* const owner_;
  const SegmentTaskSettings settings_;
  std::atomic<bool> stop_{false};

  // State of the running attempt, touched only by the thread inside fetch().
  void* handle_ = nullptr;
  Segment segment_;
  std::string contentRange_;  // of the last response head
  bool answerChecked_ = false;
  bool answerRejected_ = false;
  std::atomic<long> status_{0};
  std::uint64_t received_ = 0;  // body bytes of this attempt
  std::uint64_t allowed_ = 0;   // the most this attempt may receive
  std::string writeFailure_;    // see writeFailure()
  std::string problem_;         // see problem()
  platform::ExceptionCarrier callbackFailure_;  // what a callback threw, rethrown after the transfer
};

}  // namespace tocata::download
