#pragma once
// One POST of one upload body to the collector, with libcurl in place of
// the Windows HTTP client: plain HTTP to "analyticsHost":"analyticsPort" "/receiver", the
// User-Agent text "User-Agent", the six headers in order, 5000 ms time-outs (2000 ms once exiting;
// tests may set others) for connecting and for any stall, four times that for the
// whole exchange, and the exact success
// test: status 200, content type exactly "application/json", body exactly {"code":200}.
//
// A send can be cancelled from another thread (`cancel`): the transfer in flight is aborted by
// libcurl's progress callback within about a second, and every later send fails at once.
#include <atomic>
#include <cstdint>
#include <string>

#include "analytics/data_store.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CHttpSender {
 public:
  static constexpr int kTimeoutMs = 5000;
  static constexpr int kExitingTimeoutMs = 2000;

  // Collector address, and the header texts computed at launch: the version text and the
  // hashed application key.
  void configure(std::string host, int port, std::string versionText, std::string hashedKey) EXCLUDES(mutex_);

  // The time-outs before the exit and once exiting (kTimeoutMs and kExitingTimeoutMs unless set).
  void setTimeouts(int ms, int exitingMs) {
    timeoutMs_ = ms;
    exitingTimeoutMs_ = exitingMs;
  }
  void setExiting() { exiting_ = true; }
  bool exiting() const { return exiting_; }
  void cancel() { cancelled_ = true; }

  // 0 on success; a libcurl code, or -1 when the answer is not the expected one.
  // `uploadTime`: the time of the last header built in this run (0 when none).
  int HttpSend(const UploadBody& body, std::int32_t uploadTime) const EXCLUDES(mutex_);

 private:
  mutable platform::Mutex mutex_;
  std::string host_ GUARDED_BY(mutex_);
  int port_ GUARDED_BY(mutex_) = 80;
  std::string versionText_ GUARDED_BY(mutex_);
  std::string hashedKey_ GUARDED_BY(mutex_);
  std::atomic<int> timeoutMs_{kTimeoutMs};
  std::atomic<int> exitingTimeoutMs_{kExitingTimeoutMs};
  std::atomic<bool> exiting_{false};
  std::atomic<bool> cancelled_{false};
};

}  // namespace tocata::analytics
