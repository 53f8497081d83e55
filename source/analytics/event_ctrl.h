#pragma once
// The upload controller: the focus watcher, the upload thread (one pass at
// a time), the history of bodies the collector has not accepted, and the shutdown with bounded
// waits.
#include <atomic>
#include <cstddef>
#include <memory>

#include "analytics/data_store.h"
#include "analytics/http_sender.h"
#include "analytics/manual_event.h"
#include "analytics/payload_cipher.h"
#include "analytics/sdk_thread.h"
#include "analytics/timed_lock.h"
#include "platform/thread_annotations.h"

namespace tocata::analytics {

class CAnalyticsMg;

class CEventCtrl {
 public:
  static constexpr int kWatcherRounds = 120;
  static constexpr int kWatcherStopWaitMs = 2000;
  // The shutdown's wait for an upload in flight; after it, the cancelled transfer gets
  // kCancelledUploadWaitMs to unwind and put its body back into the history. Both are the
  // defaults of the SDK's settings (sdk_test_settings.h), which stop() reads.
  static constexpr int kUploadGraceMs = 5000;
  static constexpr int kCancelledUploadWaitMs = 2000;
  static constexpr int kHistoryLockWaitMs = 2000;

  explicit CEventCtrl(CAnalyticsMg& owner);
  CEventCtrl(const CEventCtrl&) = delete;
  CEventCtrl& operator=(const CEventCtrl&) = delete;

  // Launch: the stored bodies into the history (the file is deleted by loading).
  void loadHistory(CDataStore& store) EXCLUDES(listLock_);
  // Launch: starts CEventCtrl::CheckWnds unless it runs already.
  void startWatcher();
  // Starts an upload pass unless one runs; true when an upload thread exists.
  bool SignalSend() EXCLUDES(threadLock_);
  // Shutdown: the watcher gets up to 2000 ms, the upload thread up to the upload grace (then it
  // is cancelled through libcurl), then the history is written to the history file.
  void stop() EXCLUDES(threadLock_, listLock_);

  CHttpSender& sender() { return sender_; }
  CPayloadCipher& cipher() { return cipher_; }
  std::size_t historyCount() const { return historyCount_; }

 private:
  void CheckWnds();
  // The upload thread: one pass behind the barrier of platform/guarded_run.h.
  void StartSends() EXCLUDES(threadLock_, listLock_);
  void sendPass() EXCLUDES(listLock_);
  // Sends the stored bodies oldest first, none of them under the list lock; false at the first
  // failure.
  bool sendHistory() EXCLUDES(listLock_);

  CAnalyticsMg& owner_;
  CManualEvent stopEvent_;
  std::unique_ptr<CSdkThread> watcherThread_;  // launch and shutdown only (lifecycle lock)
  bool lastFocus_ = false;                     // the watcher thread only

  platform::Mutex threadLock_;
  std::shared_ptr<CSdkThread> sendThread_ GUARDED_BY(threadLock_);

  CTimedLock listLock_;
  UploadHistory history_ GUARDED_BY(listLock_);
  std::atomic<std::size_t> historyCount_{0};

  CPayloadCipher cipher_;
  CHttpSender sender_;
};

}  // namespace tocata::analytics
